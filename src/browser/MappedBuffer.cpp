#include "MappedBuffer.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr size_t kPage = 4096;

size_t roundedToPages(size_t bytes)
{
    return (bytes + kPage - 1) / kPage * kPage;
}

// An unnamed file in `folder`: one that no other process can open, gone as
// soon as it is closed. Where the file system cannot make one, a named file
// removed at once.
int unnamedFile(const QString &folder)
{
    const QByteArray path = QFile::encodeName(folder);
    int fd = ::open(path.constData(), O_RDWR | O_CLOEXEC | O_TMPFILE, 0600);
    if (fd >= 0)
        return fd;
    QByteArray name = path + "/.velmora-search-XXXXXX";
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0)
        ::unlink(name.constData());
    return fd;
}

} // namespace

MappedBuffer::MappedBuffer(QString folder)
    : m_folder(std::move(folder))
    , m_onHeapOnly(m_folder.isEmpty())
{
}

MappedBuffer::~MappedBuffer()
{
    release();
}

MappedBuffer::MappedBuffer(MappedBuffer &&other) noexcept
    : m_folder(std::move(other.m_folder))
    , m_fd(std::exchange(other.m_fd, -1))
    , m_data(std::exchange(other.m_data, nullptr))
    , m_size(std::exchange(other.m_size, 0))
    , m_capacity(std::exchange(other.m_capacity, 0))
    , m_onHeapOnly(other.m_onHeapOnly)
{
}

MappedBuffer &MappedBuffer::operator=(MappedBuffer &&other) noexcept
{
    if (this != &other) {
        release();
        m_folder = std::move(other.m_folder);
        m_fd = std::exchange(other.m_fd, -1);
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_capacity = std::exchange(other.m_capacity, 0);
        m_onHeapOnly = other.m_onHeapOnly;
    }
    return *this;
}

void MappedBuffer::release()
{
    if (m_fd >= 0) {
        if (m_data)
            ::munmap(m_data, m_capacity);
        ::close(m_fd);
    } else {
        std::free(m_data);
    }
    m_fd = -1;
    m_data = nullptr;
    m_size = 0;
    m_capacity = 0;
}

void MappedBuffer::clear()
{
    release();
}

void MappedBuffer::append(const char *bytes, size_t count)
{
    if (count == 0)
        return;
    if (m_size + count > m_capacity)
        grow(m_size + count);
    std::memcpy(m_data + m_size, bytes, count);
    m_size += count;
}

void MappedBuffer::skipForTesting(size_t count)
{
    if (m_size + count > m_capacity)
        grow(m_size + count);
    m_size += count;
}

void MappedBuffer::dropResidentPages()
{
    // A shared file mapping loses no byte to this: written pages go to the
    // file, not away.
    if (isMapped() && m_data)
        ::madvise(m_data, m_capacity, MADV_DONTNEED);
}

MappedBuffer::Pages MappedBuffer::mappedPages() const
{
    Pages pages;
    if (isMapped() && m_data) {
        pages.m_start = m_data;
        pages.m_length = roundedToPages(m_size);
    }
    return pages;
}

void MappedBuffer::Pages::bringIn() const
{
    if (!m_start || m_length == 0)
        return;
        // Fills the page tables, as the read would; the kernel checks the range
        // itself, so one the buffer has left since only fails. Kernels before
        // 5.14 lack it: they are asked to read the file ahead instead, which
        // saves the read from the disk if not from the faults.
#ifdef MADV_POPULATE_READ
    if (::madvise(m_start, m_length, MADV_POPULATE_READ) == 0 || errno != EINVAL)
        return;
#endif
    ::madvise(m_start, m_length, MADV_WILLNEED);
}

void MappedBuffer::reserve(size_t capacity)
{
    if (capacity > m_capacity)
        grow(capacity);
}

void MappedBuffer::grow(size_t needed)
{
    // A file grows by a quarter: its unused end costs disk space, not
    // memory. The heap grows by an eighth, as a large history should not
    // carry a doubling's worth of unused bytes.
    if (!m_onHeapOnly) {
        const size_t capacity
            = roundedToPages(std::max(needed, m_capacity + m_capacity / 4 + (size_t(1) << 20)));
        if (growMapped(capacity))
            return;
        m_onHeapOnly = true;
    }
    growOnHeap(std::max(needed, m_capacity + m_capacity / 8 + 4096));
}

bool MappedBuffer::growMapped(size_t capacity)
{
    if (m_data && m_fd < 0)
        return false; // already on the heap
    if (m_fd < 0) {
        m_fd = unnamedFile(m_folder);
        if (m_fd < 0)
            return false;
    }
    // Blocks are allocated now, so that writing through the mapping never
    // meets a full disk (which would end the process).
    if (::posix_fallocate(m_fd, 0, off_t(capacity)) == 0) {
        void *mapped = m_data
            ? ::mremap(m_data, m_capacity, capacity, MREMAP_MAYMOVE)
            : ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, 0);
        if (mapped != MAP_FAILED) {
            m_data = static_cast<char *>(mapped);
            m_capacity = capacity;
            return true;
        }
    }
    // The bytes so far move to the heap.
    char *heap = m_size > 0 ? static_cast<char *>(std::malloc(m_size)) : nullptr;
    if (m_size > 0 && !heap)
        throw std::bad_alloc();
    if (heap)
        std::memcpy(heap, m_data, m_size);
    if (m_data)
        ::munmap(m_data, m_capacity);
    ::close(m_fd);
    m_fd = -1;
    m_data = heap;
    m_capacity = m_size;
    return false;
}

void MappedBuffer::growOnHeap(size_t capacity)
{
    auto *grown = static_cast<char *>(std::realloc(m_data, capacity));
    if (!grown)
        throw std::bad_alloc();
    m_data = grown;
    m_capacity = capacity;
}
