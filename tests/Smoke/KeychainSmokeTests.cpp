/*
 * Round-trips a password with a non-ASCII character through the C wrapper, then expects NULL for
 * an account that was not stored; the caller owns the looked-up buffer until it frees it.
 */
#include "SecretStore.h"

#include <gtest/gtest.h>

#include <string>

TEST(KeychainSmoke, StoresAndReadsBackAPasswordInTheSessionKeyring)
{
    char message[512] = {0};
    ASSERT_EQ(smokeStorePassword("example.com/mac", "ada", "s3cr\xc3\xa9t", message, sizeof message), 1) << message;
    char *password = smokeLookupPassword("example.com/mac", "ada", message, sizeof message);
    ASSERT_NE(password, nullptr) << message;
    EXPECT_EQ(std::string(password), "s3cr\xc3\xa9t");
    smokeFreePassword(password);
    EXPECT_EQ(smokeLookupPassword("example.com/mac", "nobody", message, sizeof message), nullptr);
}
