/*
 * Wraps libgit2's id in a value that can be compared, hashed, and turned to and from text.
 */
#include "VLGitOID.h"

#include <QHashFunctions>

#include <cstring>

VLGitOID::VLGitOID()
{
    std::memset(&value, 0, sizeof value);
}

std::optional<VLGitOID> VLGitOID::fromSHA(const QString &SHA)
{
    const QByteArray text = SHA.toLatin1();
    // The length is checked first because git_oid_fromstrn also takes shorter text and fills the
    // rest with zeros.
    if (text.size() != GIT_OID_HEXSZ)
        return std::nullopt;
    git_oid oid;
    if (git_oid_fromstrn(&oid, text.constData(), size_t(text.size())) != 0)
        return std::nullopt;
    return VLGitOID(oid);
}

QString VLGitOID::SHA() const
{
    // One byte more than the 40 digits, for the NUL.
    char text[GIT_OID_HEXSZ + 1];
    git_oid_tostr(text, sizeof text, &value);
    return QString::fromLatin1(text);
}

bool VLGitOID::isZero() const
{
    return git_oid_is_zero(&value) == 1;
}

bool VLGitOID::operator==(const VLGitOID &other) const
{
    return git_oid_equal(&value, &other.value) == 1;
}

size_t qHash(const VLGitOID &oid, size_t seed)
{
    return qHashBits(oid.git_oid_ptr()->id, GIT_OID_RAWSZ, seed);
}
