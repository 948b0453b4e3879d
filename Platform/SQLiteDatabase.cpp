/*
 * Wraps SQLite connections and prepared statements in owning C++ objects and turns result codes
 * into Error values. A connection compiles SQL into a Statement, which has its values bound and is
 * then stepped with next() or run(); execute() and firstRow() chain those steps. executeScript()
 * takes plain SQL text instead and also carries the transaction and version commands. Failure
 * messages are read from the connection, so they must be fetched before another call on it
 * replaces them.
 */
#include "SQLiteDatabase.h"

#include <sqlite3.h>

const QString SQLiteErrorDomain = QStringLiteral("SQLiteErrorDomain");

namespace {

Error errorOf(sqlite3 *db, int code)
{
    // With no connection there is no stored message, so the generic text for the code serves, as
    // when opening could not allocate a handle.
    const QString message = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(code));
    return Error(SQLiteErrorDomain, code, {{ErrorLocalizedDescriptionKey, message}});
}

void setError(Error *error, const Error &value)
{
    if (error)
        *error = value;
}

}  // namespace

// ---- Statement

SQLiteDatabase::Statement::Statement(Statement &&other) noexcept
    : db(std::exchange(other.db, nullptr)), statement(std::exchange(other.statement, nullptr))
{}

SQLiteDatabase::Statement &SQLiteDatabase::Statement::operator=(Statement &&other) noexcept
{
    if (this != &other) {
        sqlite3_finalize(statement);
        db = std::exchange(other.db, nullptr);
        statement = std::exchange(other.statement, nullptr);
    }
    return *this;
}

SQLiteDatabase::Statement::~Statement()
{
    // A moved-from statement holds null, which sqlite3_finalize() accepts.
    sqlite3_finalize(statement);
}

SQLiteDatabase::Statement &SQLiteDatabase::Statement::bind(int index, const QVariant &value)
{
    if (value.isNull()) {
        sqlite3_bind_null(statement, index);
        return *this;
    }
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Bool:
        sqlite3_bind_int64(statement, index, value.toLongLong());
        break;
    case QMetaType::Double:
        sqlite3_bind_double(statement, index, value.toDouble());
        break;
    case QMetaType::QByteArray: {
        // SQLITE_TRANSIENT makes SQLite copy the bytes during the call; this local array is gone
        // before the statement is stepped.
        const QByteArray bytes = value.toByteArray();
        sqlite3_bind_blob(statement, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
        break;
    }
    default: {
        const QByteArray utf8 = value.toString().toUtf8();
        sqlite3_bind_text(statement, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        break;
    }
    }
    return *this;
}

SQLiteDatabase::Statement &SQLiteDatabase::Statement::bindAll(const QVariantList &values)
{
    // SQLite numbers parameters from 1: list positions 0 to 2 go to parameters 1 to 3.
    for (int index = 0; index < values.size(); ++index)
        bind(index + 1, values.at(index));
    return *this;
}

bool SQLiteDatabase::Statement::next(Error *error)
{
    const int result = sqlite3_step(statement);
    if (result == SQLITE_ROW)
        return true;
    // Done and failed both return false, so the error tells them apart: finishing overwrites the
    // caller's error with a null one.
    if (result != SQLITE_DONE)
        setError(error, errorOf(db, result));
    else
        setError(error, Error());
    return false;
}

bool SQLiteDatabase::Statement::run(Error *error)
{
    // The result depends on this local error, because the caller may pass null and the loop ends
    // the same way on success and failure.
    Error failure;
    while (next(&failure)) {}
    setError(error, failure);
    return failure.isNull();
}

void SQLiteDatabase::Statement::reset()
{
    // Resetting alone keeps the bound values; clearing them makes a parameter that is not bound
    // again NULL instead of a leftover.
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
}

QString SQLiteDatabase::Statement::text(int column) const
{
    // The text is fetched before its length, because this call may convert the column to UTF-8 and
    // the count must match the converted bytes.
    const auto *bytes = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
    if (!bytes)
        return QString();
    return QString::fromUtf8(bytes, sqlite3_column_bytes(statement, column));
}

QByteArray SQLiteDatabase::Statement::utf8(int column) const
{
    const auto *bytes = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
    if (!bytes)
        return QByteArray();
    return QByteArray(bytes, sqlite3_column_bytes(statement, column));
}

qint64 SQLiteDatabase::Statement::integer(int column) const
{
    // A NULL column reads as 0; isNull() tells the two apart.
    return sqlite3_column_int64(statement, column);
}

bool SQLiteDatabase::Statement::isNull(int column) const
{
    return sqlite3_column_type(statement, column) == SQLITE_NULL;
}

// ---- Database

std::unique_ptr<SQLiteDatabase> SQLiteDatabase::open(const QString &path, Error *error)
{
    sqlite3 *db = nullptr;
    const QByteArray name = path.isEmpty() ? QByteArrayLiteral(":memory:") : path.toUtf8();
    const int result = sqlite3_open_v2(name.constData(), &db,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (result != SQLITE_OK) {
        // A failed open can still hand back a connection: its message is read first, then it is
        // closed.
        setError(error, errorOf(db, result));
        sqlite3_close_v2(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, 5000);
    // Keeps codes to the primary ones: a unique violation is SQLITE_CONSTRAINT, not
    // SQLITE_CONSTRAINT_UNIQUE.
    sqlite3_extended_result_codes(db, 0);
    return std::unique_ptr<SQLiteDatabase>(new SQLiteDatabase(db));
}

SQLiteDatabase::~SQLiteDatabase()
{
    // Closing is put off while statements are not finalized, so a Statement may be destroyed after
    // its database.
    sqlite3_close_v2(db);
}

std::unique_ptr<SQLiteDatabase::Statement> SQLiteDatabase::prepare(const QString &sql, Error *error)
{
    sqlite3_stmt *statement = nullptr;
    const QByteArray utf8 = sql.toUtf8();
    // Compiles just the first statement of the text; several go through executeScript().
    const int result = sqlite3_prepare_v2(db, utf8.constData(), int(utf8.size()), &statement, nullptr);
    if (result != SQLITE_OK) {
        setError(error, errorOf(db, result));
        sqlite3_finalize(statement);
        return nullptr;
    }
    return std::unique_ptr<Statement>(new Statement(db, statement));
}

bool SQLiteDatabase::execute(const QString &sql, const QVariantList &values, Error *error)
{
    auto statement = prepare(sql, error);
    if (!statement)
        return false;
    statement->bindAll(values);
    return statement->run(error);
}

std::unique_ptr<SQLiteDatabase::Statement> SQLiteDatabase::firstRow(const QString &sql, const QVariantList &values,
                                                                    Error *error)
{
    auto statement = prepare(sql, error);
    if (!statement)
        return nullptr;
    statement->bindAll(values);
    if (!statement->next(error))
        return nullptr;
    return statement;
}

bool SQLiteDatabase::executeScript(const QString &sql, Error *error)
{
    char *message = nullptr;
    // Stops at the first failing statement; earlier ones stay in effect unless a surrounding
    // transaction is rolled back.
    const int result = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &message);
    sqlite3_free(message);
    if (result != SQLITE_OK) {
        setError(error, errorOf(db, result));
        return false;
    }
    return true;
}

int SQLiteDatabase::userVersion(Error *error)
{
    const auto statement = firstRow(QStringLiteral("PRAGMA user_version"), {}, error);
    // -1 keeps failure apart from 0, the version of a new database.
    if (!statement)
        return -1;
    return int(statement->integer(0));
}

bool SQLiteDatabase::setUserVersion(int version, Error *error)
{
    // A pragma takes no bound value; the number is the program's own constant.
    return executeScript(QStringLiteral("PRAGMA user_version = %1").arg(version), error);
}

bool SQLiteDatabase::isIntact()
{
    auto statement = prepare(QStringLiteral("PRAGMA quick_check"));
    // Damage can show as a failed prepare, a failed step or a first row other than "ok"; each
    // gives false.
    return statement && statement->next() && statement->text(0) == QLatin1String("ok");
}

bool SQLiteDatabase::beginTransaction(Error *error)
{
    // IMMEDIATE takes the write lock now, so waiting for another writer happens here and not
    // midway through the transaction.
    return executeScript(QStringLiteral("BEGIN IMMEDIATE"), error);
}

bool SQLiteDatabase::commit(Error *error)
{
    return executeScript(QStringLiteral("COMMIT"), error);
}

void SQLiteDatabase::rollback()
{
    // Autocommit is off while a transaction is open. Some failures make SQLite roll back by
    // itself, and another ROLLBACK would then fail.
    if (!sqlite3_get_autocommit(db))
        executeScript(QStringLiteral("ROLLBACK"));
}

qint64 SQLiteDatabase::lastInsertRowID() const
{
    // Belongs to the connection, so read it before another insert there replaces it.
    return sqlite3_last_insert_rowid(db);
}

Error SQLiteDatabase::lastError() const
{
    return errorOf(db, sqlite3_errcode(db));
}
