#include "Error.h"
#include "Log.h"

#include <gtest/gtest.h>

#include <cerrno>

TEST(Error, DescribesItselfFromItsUserInformation)
{
    const Error described(QStringLiteral("Domain"), 4, {{ErrorLocalizedDescriptionKey, QStringLiteral("It broke.")}});
    EXPECT_EQ(described.localizedDescription(), QStringLiteral("It broke."));
    const Error bare(QStringLiteral("Domain"), 4);
    EXPECT_EQ(bare.localizedDescription(),
              QStringLiteral("The operation couldn\u2019t be completed. (Domain error 4.)"));
    EXPECT_TRUE(Error().isNull());
    EXPECT_FALSE(bare.isNull());
}

TEST(Error, KeepsItsUnderlyingErrorAndComparesByValue)
{
    const Error cause = Error::fromErrno(ENOENT);
    EXPECT_EQ(cause.domain(), ErrorPOSIXDomain);
    EXPECT_EQ(cause.code(), ENOENT);
    EXPECT_EQ(cause.localizedDescription(), QStringLiteral("No such file or directory"));
    const Error wrapper(QStringLiteral("Outer"), 1, {{ErrorUnderlyingErrorKey, QVariant::fromValue(cause)}});
    EXPECT_EQ(wrapper.underlyingError(), cause);
    EXPECT_TRUE(Error(QStringLiteral("Outer"), 1).underlyingError().isNull());
    EXPECT_EQ(wrapper, Error(QStringLiteral("Outer"), 1, {{ErrorUnderlyingErrorKey, QVariant::fromValue(cause)}}));
    EXPECT_NE(wrapper, Error(QStringLiteral("Outer"), 1));
}

TEST(Log, ReportsSourcePathsRelativeToTheTreeWithoutExtension)
{
    EXPECT_EQ(vl::reportedSourcePath(VANTREL_SOURCE_DIR "Classes/GitEngine/VLRepository.cpp"),
              QStringLiteral("Classes/GitEngine/VLRepository"));
    EXPECT_EQ(vl::reportedSourcePath("/elsewhere/file.h"), QStringLiteral("/elsewhere/file"));
}

TEST(LogDeathTest, AssertionNamesTheConditionFileAndLine)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const void *pointer = nullptr;
    EXPECT_DEATH(VL_ASSERT(pointer != nullptr),
                 "Invalid parameter not satisfying: pointer != nullptr.*|tests/Platform/ErrorAndLogTests:[0-9]+");
    EXPECT_DEATH(VL_ASSERT(pointer != nullptr), R"(\[[0-9]+\] \(v[0-9.]+\) .* \[Line [0-9]+\] )");
}
