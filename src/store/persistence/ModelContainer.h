#pragma once

#include "EntityDescription.h"
#include "StoreError.h"

#include <QString>
#include <memory>

class ModelContext;
class SqliteDatabase;

// Where a store lives.
struct ModelConfiguration
{
    QString storePath; // the store file ("<data folder>/default.store")
    bool isStoredInMemoryOnly = false; // tests: a private in-memory store, storePath unused
    bool allowsSave = true;

    static ModelConfiguration inMemory();
    static ModelConfiguration atPath(const QString &storePath);
};

// Holds one open store and its main context. A file store uses the WAL
// journal ("<file>-wal", "<file>-shm" beside it). Opening never resets
// anything: a store of an earlier layout of the schema is upgraded (all of
// it or, on failure, none of it); a file that is not a store, a store of a
// layout the schema does not list, and a store whose real tables, columns
// and indexes are not those of the layout it records (before an upgrade or
// after it) are errors, and the file is left as it is.
class ModelContainer
{
public:
    // Opens the store, creating it (and recording the schema) when the file
    // does not exist or is empty. Main thread only.
    [[nodiscard]] static StoreResult<std::unique_ptr<ModelContainer>> create(
        const Schema &schema, const ModelConfiguration &configuration);
    ~ModelContainer();
    ModelContainer(const ModelContainer &) = delete;
    ModelContainer &operator=(const ModelContainer &) = delete;

    // The CREATE statements of the tables the schema's entities describe,
    // joined as a layout records them: the newest layout of a schema must be
    // this text, word for word.
    [[nodiscard]] static QString layoutOfEntities(const Schema &schema);

    [[nodiscard]] ModelContext &mainContext() const { return *m_mainContext; }
    [[nodiscard]] const Schema &schema() const { return m_schema; }
    [[nodiscard]] const ModelConfiguration &configuration() const { return m_configuration; }

private:
    ModelContainer(
        Schema schema, ModelConfiguration configuration, std::unique_ptr<SqliteDatabase> database);

    Schema m_schema;
    ModelConfiguration m_configuration;
    std::unique_ptr<SqliteDatabase> m_database;
    std::unique_ptr<ModelContext> m_mainContext;
};
