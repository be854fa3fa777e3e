#pragma once

#include <QString>
#include <cstddef>

// Bytes appended at the end and read in place, kept in a file of their own
// that is mapped into memory. The kernel's page cache holds them, not the
// process's heap: it writes them out and drops them under memory pressure,
// and a search reads them at the speed of memory while they are cached. The
// file has no name, so it goes with the buffer (also when the process dies)
// and nothing else can open or shorten it.
//
// The file's space is allocated before it is written through the mapping,
// so a full disk is found as the buffer grows, never as a fault on a write.
// Where no file can be made or grown (a read-only or full disk, a folder
// that is gone), the bytes are kept on the heap instead, and everything
// works as before at the cost of that memory.
//
// One thread at a time; a buffer can be handed to another thread by moving.
class MappedBuffer
{
public:
    MappedBuffer() = default; // on the heap
    // A buffer whose file is made in `folder` (an empty one: on the heap).
    explicit MappedBuffer(QString folder);
    ~MappedBuffer();
    MappedBuffer(MappedBuffer &&other) noexcept;
    MappedBuffer &operator=(MappedBuffer &&other) noexcept;
    MappedBuffer(const MappedBuffer &) = delete;
    MappedBuffer &operator=(const MappedBuffer &) = delete;

    [[nodiscard]] const char *data() const { return m_data; }
    [[nodiscard]] size_t size() const { return m_size; }
    [[nodiscard]] bool isEmpty() const { return m_size == 0; }
    [[nodiscard]] const QString &folder() const { return m_folder; }
    // Whether the bytes are in a mapped file (else on the heap).
    [[nodiscard]] bool isMapped() const { return m_fd >= 0; }
    // The heap memory the buffer holds: its capacity when it is not mapped.
    [[nodiscard]] size_t heapBytes() const { return isMapped() ? 0 : m_capacity; }

    // Takes the file's pages out of the process's memory: they stay in the
    // file and the page cache, and come back on the next read. Nothing on
    // the heap.
    void dropResidentPages();

    // Where the file's pages are mapped now, as a value another thread may
    // hold: its one use is to bring those pages back into the process's
    // memory ahead of a read, so the read that follows takes no page
    // faults. It never reads or writes a byte, so it stays harmless when the
    // buffer has grown, moved or gone by the time it is used.
    class Pages
    {
    public:
        Pages() = default;
        // Maps the pages back in (from the page cache, or from the file when
        // the kernel has written them out); it may take a few milliseconds
        // for a large history, so callers keep it off the main thread.
        void bringIn() const;
        [[nodiscard]] size_t length() const { return m_length; }

    private:
        friend class MappedBuffer;
        void *m_start = nullptr;
        size_t m_length = 0;
    };
    // Empty for bytes on the heap.
    [[nodiscard]] Pages mappedPages() const;

    void append(const char *bytes, size_t count);
    // Tests: grows the buffer by `count` bytes that are never written, of no
    // particular value (a size no test should have to write).
    void skipForTesting(size_t count);
    void reserve(size_t capacity);
    // Lets go of every byte (and of the file).
    void clear();

private:
    void grow(size_t needed);
    [[nodiscard]] bool growMapped(size_t capacity);
    void growOnHeap(size_t capacity);
    void release();

    QString m_folder;
    int m_fd = -1;
    char *m_data = nullptr;
    size_t m_size = 0;
    size_t m_capacity = 0;
    bool m_onHeapOnly = false; // a file failed once: no further tries
};
