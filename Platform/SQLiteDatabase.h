#pragma once

#include "Error.h"

#include <QString>
#include <QVariant>

#include <memory>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// Errors of the object-store files; the code is SQLite's result code, the description its message.
extern const QString SQLiteErrorDomain;  // "SQLiteErrorDomain"

// One open SQLite file (or an in-memory database) of the program's caches.
//
// Every statement is prepared and its values bound: no value ever becomes part of SQL text. A
// connection is used by one thread at a time (the caches run each unit of work on a connection of
// its own, or guard a shared one); SQLite itself is built thread-safe, and a busy file is waited on
// for up to five seconds.
class SQLiteDatabase {
public:
    // A prepared statement; values are bound in order to its "?" parameters.
    class Statement {
    public:
        Statement(Statement &&other) noexcept;
        Statement &operator=(Statement &&other) noexcept;
        ~Statement();
        Statement(const Statement &) = delete;
        Statement &operator=(const Statement &) = delete;

        // A null QVariant binds NULL; strings, byte arrays, integers and doubles bind as such.
        Statement &bind(int index, const QVariant &value);
        Statement &bindAll(const QVariantList &values);
        // Steps once: true with a row to read, false when done; false with the error set on failure.
        bool next(Error *error = nullptr);
        // Runs to the end; false with the error on failure.
        bool run(Error *error = nullptr);
        void reset();

        QString text(int column) const;
        // The column's text as the file holds it (UTF-8), without a conversion.
        QByteArray utf8(int column) const;
        qint64 integer(int column) const;
        bool isNull(int column) const;

    private:
        friend class SQLiteDatabase;
        Statement(sqlite3 *db, sqlite3_stmt *statement) : db(db), statement(statement) {}
        sqlite3 *db = nullptr;
        sqlite3_stmt *statement = nullptr;
    };

    // Opens (creating when missing) the file; an empty path opens a private in-memory database.
    static std::unique_ptr<SQLiteDatabase> open(const QString &path, Error *error = nullptr);
    ~SQLiteDatabase();
    SQLiteDatabase(const SQLiteDatabase &) = delete;
    SQLiteDatabase &operator=(const SQLiteDatabase &) = delete;

    // Statement building fails only for faulty SQL of the program (or a damaged file): the error
    // then says why, and the statement is null.
    std::unique_ptr<Statement> prepare(const QString &sql, Error *error = nullptr);
    // Runs the statement with the values bound.
    bool execute(const QString &sql, const QVariantList &values = {}, Error *error = nullptr);
    // Prepares the statement, binds the values and steps once: the statement on its first row; null
    // when there is no row (the error untouched) or on failure (the error set).
    std::unique_ptr<Statement> firstRow(const QString &sql, const QVariantList &values = {}, Error *error = nullptr);
    // Runs several statements of the program's own fixed text (schema), no values.
    bool executeScript(const QString &sql, Error *error = nullptr);

    // "PRAGMA user_version", the layout version the program wrote.
    int userVersion(Error *error = nullptr);
    bool setUserVersion(int version, Error *error = nullptr);
    // Whether the file reads as a sound database ("PRAGMA quick_check" says "ok").
    bool isIntact();

    bool beginTransaction(Error *error = nullptr);
    bool commit(Error *error = nullptr);
    void rollback();

    qint64 lastInsertRowID() const;
    sqlite3 *handle() const { return db; }

    Error lastError() const;

private:
    explicit SQLiteDatabase(sqlite3 *db) : db(db) {}
    sqlite3 *db = nullptr;
};
