/*
 * Turns a key or a service name into a table of libsecret attributes and runs a blocking store,
 * search or clear with it. The public functions pick the schema and fill the table; store, find
 * and remove below them take the shared lock, make the call and hand its error to report, which
 * frees it. Search results are copied into plain Item values before the glib objects are released,
 * so callers hold no glib memory.
 */
#include "VLSecretService.h"

#include <libsecret/secret.h>

#include <mutex>
#include <utility>

namespace VLSecretService {

namespace {

// The libsecret calls wait on the session bus; one at a time keeps their shared service connection
// out of concurrent use.
std::mutex &serviceMutex()
{
    // Constructed on first use, which C++ makes thread-safe. It is not recursive, so store, find
    // and remove must not call one another while they hold it.
    static std::mutex mutex;
    return mutex;
}

const SecretSchema *makeSchema(const char *name,
                               std::initializer_list<std::pair<const char *, SecretSchemaAttributeType>> attributes)
{
    // Zero-initialised, so the attribute after the last one filled keeps a null name, which is how
    // libsecret knows where the list ends. The names are kept as pointers, not copied, so callers
    // must pass strings that last as long, such as literals.
    auto *schema = new SecretSchema{};  // lives as long as the process
    schema->name = name;
    schema->flags = SECRET_SCHEMA_NONE;
    int index = 0;
    for (const auto &[attribute, type] : attributes) {
        schema->attributes[index].name = attribute;
        schema->attributes[index].type = type;
        ++index;
    }
    return schema;
}

const SecretSchema *internetPasswordSchema()
{
    // The static runs makeSchema once, so the schema, which is never freed, is allocated a single
    // time.
    static const SecretSchema *schema = makeSchema("com.vantrel.Vantrel.InternetPassword",
                                                   {{"server", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                                    {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                                    {"protocol", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                                    {"port", SECRET_SCHEMA_ATTRIBUTE_INTEGER}});
    return schema;
}

const SecretSchema *genericPasswordSchema()
{
    static const SecretSchema *schema =
        makeSchema("com.vantrel.Vantrel.GenericPassword",
                   {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}});
    return schema;
}

// Attribute values as libsecret takes them: strings, integers in decimal.
class Attributes {
public:
    // Both free functions are g_free because set() duplicates names and values; the table owns the
    // copies.
    Attributes() : table(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free)) {}
    ~Attributes() { g_hash_table_unref(table); }
    // A copy would hold the same table without a reference of its own, and both destructors would
    // drop the one there is.
    Attributes(const Attributes &) = delete;
    Attributes &operator=(const Attributes &) = delete;

    Attributes &set(const char *name, const std::string &value)
    {
        g_hash_table_replace(table, g_strdup(name), g_strdup(value.c_str()));
        return *this;
    }
    GHashTable *get() const { return table; }

private:
    GHashTable *table;
};

// Takes ownership of `error`. Without an error `failure` is left as it was, so a caller that wants
// to tell a failed search from an empty one has to clear the string first.
void report(GError *error, std::string *failure)
{
    if (!error)
        return;
    if (failure)
        *failure = error->message ? error->message : "The keyring failed.";
    g_error_free(error);
}

void internetAttributes(Attributes &attributes, const InternetPasswordKey &key, const std::string *account)
{
    attributes.set("server", key.server).set("protocol", key.protocol).set("port", std::to_string(key.port));
    // Leaving the account out widens a search or deletion to items of any account, while an empty
    // account string is still set and matched as such.
    if (account)
        attributes.set("account", *account);
}

void genericAttributes(Attributes &attributes, const std::string &service, const std::string *account)
{
    attributes.set("service", service);
    if (account)
        attributes.set("account", *account);
}

bool store(const SecretSchema *schema, const Attributes &attributes, const std::string &label,
           const std::string &password, std::string *failure)
{
    std::lock_guard lock(serviceMutex());
    GError *error = nullptr;
    const gboolean stored = secret_password_storev_sync(schema, attributes.get(), SECRET_COLLECTION_DEFAULT,
                                                        label.c_str(), password.c_str(), nullptr, &error);
    report(error, failure);
    return stored;
}

std::vector<Item> find(const SecretSchema *schema, const Attributes &attributes, bool firstOnly, std::string *failure)
{
    std::lock_guard lock(serviceMutex());
    GError *error = nullptr;
    // Unlocking may make the service ask the user, and this call, with the lock held, waits until
    // that is answered.
    GList *items = secret_service_search_sync(
        nullptr, schema, attributes.get(),
        static_cast<SecretSearchFlags>(SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS), nullptr, &error);
    std::vector<Item> found;
    if (error) {
        report(error, failure);
        g_list_free_full(items, g_object_unref);
        return found;
    }
    for (GList *entry = items; entry && !(firstOnly && !found.empty()); entry = entry->next) {
        auto *item = static_cast<SecretItem *>(entry->data);
        SecretValue *value = secret_item_get_secret(item);
        // The caller then sees the same as for a missing item: no entry, and no message in
        // `failure`.
        if (!value)
            continue;  // still locked
        gsize length = 0;
        const gchar *bytes = secret_value_get(value, &length);
        Item result;
        // Copied by length, so a zero byte inside the secret does not cut it short.
        result.secret.assign(bytes ? bytes : "", bytes ? length : 0);
        secret_value_unref(value);
        GHashTable *itemAttributes = secret_item_get_attributes(item);
        // The lookup returns a pointer into the table, so the name is copied before the table is
        // released.
        if (const auto *account = static_cast<const gchar *>(g_hash_table_lookup(itemAttributes, "account")))
            result.account = account;
        g_hash_table_unref(itemAttributes);
        found.push_back(std::move(result));
    }
    g_list_free_full(items, g_object_unref);
    return found;
}

std::optional<Item> first(std::vector<Item> items)
{
    if (items.empty())
        return std::nullopt;
    // front() is an lvalue; without the move its strings would be copied.
    return std::move(items.front());
}

bool remove(const SecretSchema *schema, const Attributes &attributes, std::string *failure)
{
    std::lock_guard lock(serviceMutex());
    GError *error = nullptr;
    secret_password_clearv_sync(schema, attributes.get(), nullptr, &error);
    // Read before report frees the error. The call's own result is not used because it is also
    // false when nothing matched.
    const bool removed = error == nullptr;  // nothing to remove is no failure
    report(error, failure);
    return removed;
}

}  // namespace

bool storeInternetPassword(const InternetPasswordKey &key, const std::string &account, const std::string &label,
                           const std::string &password, std::string *failure)
{
    Attributes attributes;
    internetAttributes(attributes, key, &account);
    return store(internetPasswordSchema(), attributes, label, password, failure);
}

std::optional<Item> findInternetPassword(const InternetPasswordKey &key, const std::string *account,
                                         std::string *failure)
{
    Attributes attributes;
    internetAttributes(attributes, key, account);
    return first(find(internetPasswordSchema(), attributes, true, failure));
}

std::vector<Item> findInternetPasswords(const InternetPasswordKey &key, std::string *failure)
{
    Attributes attributes;
    internetAttributes(attributes, key, nullptr);
    return find(internetPasswordSchema(), attributes, false, failure);
}

bool deleteInternetPasswords(const InternetPasswordKey &key, const std::string *account, std::string *failure)
{
    Attributes attributes;
    internetAttributes(attributes, key, account);
    return remove(internetPasswordSchema(), attributes, failure);
}

bool storeGenericPassword(const std::string &service, const std::string &account, const std::string &label,
                          const std::string &password, std::string *failure)
{
    Attributes attributes;
    genericAttributes(attributes, service, &account);
    return store(genericPasswordSchema(), attributes, label, password, failure);
}

std::optional<Item> findGenericPassword(const std::string &service, const std::string *account, std::string *failure)
{
    Attributes attributes;
    genericAttributes(attributes, service, account);
    return first(find(genericPasswordSchema(), attributes, true, failure));
}

bool deleteGenericPasswords(const std::string &service, const std::string *account, std::string *failure)
{
    Attributes attributes;
    genericAttributes(attributes, service, account);
    return remove(genericPasswordSchema(), attributes, failure);
}

}  // namespace VLSecretService
