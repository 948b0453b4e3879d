#pragma once

// Store and look up a password in the session's Secret Service. Kept in C and free of Qt because
// glib's headers and Qt's keywords do not mix.
#ifdef __cplusplus
extern "C" {
#endif

// Returns 1 on success; on failure fills the message buffer.
int smokeStorePassword(const char *service, const char *account, const char *password, char *message, int size);
// Returns a newly allocated password (free with smokeFreePassword) or NULL.
char *smokeLookupPassword(const char *service, const char *account, char *message, int size);
void smokeFreePassword(char *password);

#ifdef __cplusplus
}
#endif
