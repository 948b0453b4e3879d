/*
 * Wraps libsecret's blocking calls in plain C types. Store and lookup share one schema and fill
 * the same two attributes, so a lookup matches what a store with equal service and account saved.
 * Both hand their GError to one helper, which copies the text out and frees the error.
 */
#include "SecretStore.h"

#include <libsecret/secret.h>
#include <stdio.h>

static const SecretSchema *smokeSchema(void)
{
    static const SecretSchema schema = {
        .name = "com.vantrel.Vantrel.SmokeTest",
        .flags = SECRET_SCHEMA_NONE,
        .attributes = {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {NULL, 0}},
    };
    return &schema;
}

static void copyMessage(GError *error, char *message, int size)
{
    /* With no error the buffer stays as it was, so its earlier contents survive; longer text is
       cut to size - 1 bytes plus the terminator. */
    if (error && message && size > 0)
        snprintf(message, (size_t)size, "%s", error->message);
    g_clear_error(&error);
}

int smokeStorePassword(const char *service, const char *account, const char *password, char *message, int size)
{
    GError *error = NULL;
    gboolean stored = secret_password_store_sync(smokeSchema(), SECRET_COLLECTION_DEFAULT, "Vantrel smoke test",
                                                 password, NULL, &error, "service", service, "account", account, NULL);
    copyMessage(error, message, size);
    return stored ? 1 : 0;
}

char *smokeLookupPassword(const char *service, const char *account, char *message, int size)
{
    GError *error = NULL;
    gchar *password = secret_password_lookup_sync(smokeSchema(), NULL, &error, "service", service, "account", account, NULL);
    copyMessage(error, message, size);
    return password;
}

void smokeFreePassword(char *password) { secret_password_free(password); }
