// Damaged and hostile property lists: every single-byte change and every truncation of small real
// saved-state files, deep nesting, self-reference, shared objects that would expand without end,
// and a bounded random run with a fixed seed. Each must end as a value or an error, never a crash;
// the sanitizer build runs them too.

#include "SavedState/VLPersistentStateManager.h"
#include "SavedState/VLPropertyListFile.h"
#include "SavedState/VLPropertyListReader.h"

#include "QtPrinters.h"
#include "TempDir.h"
#include "VLInMemoryUserDefaults.h"

#include <QtEndian>
#include <QFile>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <random>

namespace {

const APIServer enterprise = APIServer::serverWithBaseURL(QUrl(QStringLiteral("https://git.bücher.de")));

QByteArray fileContents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The users and memberships files of a store that saved one user and one membership; the names are
// not plain ASCII, so the files hold both kinds of string.
struct RealFiles {
    QByteArray users;
    QByteArray memberships;
};

RealFiles writeRealFiles(const QString &folderPath)
{
    VLPersistentStateManager::Environment environment;
    environment.applicationSupportURL = [folderPath] { return QUrl::fromLocalFile(folderPath); };
    environment.userDefaults = std::make_shared<VLInMemoryUserDefaults>();
    auto store = VLPersistentStateManager::create(environment);
    EXPECT_TRUE(store->readInSavedState().waitUntilCompleted());

    const auto user = Model::fromJSON<APIUser>(QJsonObject{{QStringLiteral("id"), 583231},
                                                           {QStringLiteral("login"), QStringLiteral("octocat")},
                                                           {QStringLiteral("name"), QStringLiteral("Mönä Lisa")}},
                                               {enterprise});
    EXPECT_TRUE(user);
    EXPECT_TRUE(store->addUser(user).first());
    const auto organization = Model::fromJSON<APIOrganization>(
        QJsonObject{{QStringLiteral("id"), 6811672}, {QStringLiteral("login"), QStringLiteral("örg")}}, {enterprise});
    auto membership = std::make_shared<VLOrgMembership>();
    membership->setOrganization(organization);
    membership->setStoredCanCreateRepository(false);
    const VLOrgMembershipsByKey memberships{{VLPersistentStateManager::keyWithOrganization(*organization), membership}};
    EXPECT_TRUE(store
                    ->modifyState<rx::Unit>([store, memberships] {
                        store->setOrgMembershipsByKey(memberships);
                        return rx::Signal<rx::Unit>::empty();
                    })
                    .waitUntilCompleted());
    EXPECT_TRUE(store->writeCurrentState().waitUntilCompleted());
    return {fileContents(store->usersByServerURL().toLocalFile()),
            fileContents(store->orgMembershipsByKeyURL().toLocalFile())};
}

// An older file in the XML form, as earlier versions wrote them, and the same without its
// declarations.
const QByteArray olderXMLBody = R"(<plist version="1.0"><dict><key>$version</key><integer>0</integer><key>login</key>
<string>mona</string><key>at</key><date>2014-05-01T10:00:00Z</date><key>r</key><real>0.5</real><key>avatar</key>
<data>AAEC/w==</data><key>repositories</key><array><dict><key>isTracking</key><true/><key>name</key>
<string>Grüße &amp;</string></dict></array></dict></plist>)";
const QByteArray olderXMLFile = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
)" + olderXMLBody;

// Reads the data as the store reads a file, then decodes what it can as the store's collections
// would. Only crashes and sanitizer reports count as failures.
void readAndDecode(const QByteArray &data)
{
    const auto value = VLPropertyListReader::read(data);
    if (!value)
        return;
    const QVariantList entries = value->toList();
    for (const QVariant &entry : entries) {
        const QVariantMap map = entry.toMap();
        APIServer::unarchive(map.value(QStringLiteral("server")));
        Model::unarchive<APIUser>(map.value(QStringLiteral("user")));
    }
    const QVariantMap memberships = value->toMap();
    for (const QVariant &membership : memberships)
        Model::unarchive<VLOrgMembership>(membership);
}

// A binary property list made object by object, for structures no writer makes.
class BinaryListBuilder {
public:
    // An array of the given objects; returns its index.
    quint32 array(const std::vector<quint32> &references) { return add(0xa0, references); }
    quint32 dictionary(const std::vector<quint32> &keys, const std::vector<quint32> &values)
    {
        std::vector<quint32> references = keys;
        references.insert(references.end(), values.begin(), values.end());
        return add(0xd0, references, keys.size());
    }
    quint32 asciiString(const QByteArray &text)
    {
        objects.push_back(marker(0x50, quint64(text.size())) + text);
        return quint32(objects.size() - 1);
    }
    // Indices are given up front, so objects may refer to ones added later.
    QByteArray build(quint32 top) const
    {
        QByteArray data("bplist00");
        std::vector<quint64> offsets;
        for (const QByteArray &object : objects) {
            offsets.push_back(quint64(data.size()));
            data += object;
        }
        const quint64 tableOffset = quint64(data.size());
        for (quint64 offset : offsets)
            data += bigEndian(offset, 4);
        data += QByteArray(6, '\0');
        data += char(4);  // offset width
        data += char(4);  // reference width
        data += bigEndian(objects.size(), 8) + bigEndian(top, 8) + bigEndian(tableOffset, 8);
        return data;
    }
    // Reserves an index whose object is set later.
    quint32 reserve()
    {
        objects.emplace_back();
        return quint32(objects.size() - 1);
    }
    void setArray(quint32 index, const std::vector<quint32> &references)
    {
        objects[index] = encode(0xa0, references, references.size());
    }

private:
    static QByteArray bigEndian(quint64 value, int width)
    {
        QByteArray bytes(width, '\0');
        for (int i = width - 1; i >= 0; --i, value >>= 8)
            bytes[i] = char(value & 0xff);
        return bytes;
    }
    static QByteArray marker(uchar kind, quint64 count)
    {
        if (count < 15)
            return QByteArray(1, char(kind | count));
        return QByteArray(1, char(kind | 0x0f)) + char(0x13) + bigEndian(count, 8);
    }
    static QByteArray encode(uchar kind, const std::vector<quint32> &references, size_t count)
    {
        QByteArray bytes = marker(kind, count);
        for (quint32 reference : references)
            bytes += bigEndian(reference, 4);
        return bytes;
    }
    quint32 add(uchar kind, const std::vector<quint32> &references, size_t count = size_t(-1))
    {
        objects.push_back(encode(kind, references, count == size_t(-1) ? references.size() : count));
        return quint32(objects.size() - 1);
    }

    std::vector<QByteArray> objects;
};

QString failureOf(const QByteArray &data)
{
    Error error;
    EXPECT_FALSE(VLPropertyListFile::propertyListWithData(data, &error));
    EXPECT_EQ(error.domain(), VLPropertyListErrorDomain);
    EXPECT_EQ(error.code(), VLPropertyListErrorUnreadable);
    return error.localizedFailureReason();
}

}  // namespace

class VLPropertyListFuzzTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        TempDir folder;
        real = new RealFiles(writeRealFiles(folder.path()));
    }
    static void TearDownTestSuite()
    {
        delete real;
        real = nullptr;
    }
    static RealFiles *real;
};

RealFiles *VLPropertyListFuzzTest::real = nullptr;

TEST_F(VLPropertyListFuzzTest, TheRealFilesReadBack)
{
    ASSERT_FALSE(real->users.isEmpty());
    ASSERT_FALSE(real->memberships.isEmpty());
    const auto users = VLPropertyListFile::propertyListWithData(real->users);
    ASSERT_TRUE(users);
    EXPECT_EQ(users->toList().value(0).toMap().value(QStringLiteral("user")).toMap().value(QStringLiteral("name")),
              QVariant(QStringLiteral("Mönä Lisa")));
    const auto older = VLPropertyListFile::propertyListWithData(olderXMLFile);
    ASSERT_TRUE(older);
    EXPECT_EQ(older->toMap().value(QStringLiteral("avatar")), QVariant(QByteArray("\x00\x01\x02\xff", 4)));
    EXPECT_EQ(VLPropertyListFile::propertyListWithData(olderXMLBody), older);
}

// Every other value of every byte, and every shorter prefix, of a small real file.
void readEverySingleByteChangeAndTruncation(const QByteArray &original)
{
    SCOPED_TRACE(original.left(8).toStdString());
    QByteArray mutant = original;
    for (qsizetype position = 0; position < original.size(); ++position) {
        for (int value = 0; value < 256; ++value) {
            if (char(value) == original[position])
                continue;
            mutant[position] = char(value);
            readAndDecode(mutant);
        }
        mutant[position] = original[position];
    }
    for (qsizetype length = 0; length < original.size(); ++length)
        readAndDecode(original.left(length));
}

// The users file is the smallest real file with both kinds of string (the name is not ASCII); the
// memberships file gets its truncations here and its changes in the random run.
TEST_F(VLPropertyListFuzzTest, EveryChangedByteOfAUsersFileEndsAsAValueOrAnError)
{
    readEverySingleByteChangeAndTruncation(real->users);
    for (qsizetype length = 0; length < real->memberships.size(); ++length)
        readAndDecode(real->memberships.left(length));
}

// The declarations are left to the random run.
TEST_F(VLPropertyListFuzzTest, EveryChangedByteOfAnOlderXMLFileEndsAsAValueOrAnError)
{
    readEverySingleByteChangeAndTruncation(olderXMLBody);
}

// Random edits of the real files (several bytes changed, inserted, removed or copied elsewhere, and
// numbers of the trailer's widths set to edge values), from a fixed seed, for a fixed number of
// rounds: every run reads the same damaged files, however busy the machine is.
TEST_F(VLPropertyListFuzzTest, ABoundedRandomRunWithAFixedSeedEndsWithoutACrash)
{
    std::mt19937_64 random(17);
    const QByteArray originals[] = {real->memberships, real->users, olderXMLFile};
    // Small and large numbers, and the marker of each kind of object with a short and a long count.
    const uchar edgeValues[] = {0x00, 0x01, 0x02, 0x7f, 0x80, 0xfe, 0xff, 0x08, 0x09, 0x0f, 0x10, 0x13, 0x14,
                                0x23, 0x33, 0x41, 0x4f, 0x51, 0x5f, 0x61, 0x6f, 0xa1, 0xaf, 0xd1, 0xdf};
    constexpr int rounds = 200000;
    for (int round = 0; round < rounds; ++round) {
        QByteArray data = originals[random() % std::size(originals)];
        const int edits = 1 + int(random() % 6);
        for (int edit = 0; edit < edits && !data.isEmpty(); ++edit) {
            const qsizetype position = qsizetype(random() % quint64(data.size()));
            switch (random() % 6) {
            case 0:
                data[position] = char(random() & 0xff);
                break;
            case 1:
                data[position] = char(data[position] ^ char(1 << (random() % 8)));
                break;
            case 2:
                data[position] = char(edgeValues[random() % std::size(edgeValues)]);
                break;
            case 3:
                data.insert(position, char(random() & 0xff));
                break;
            case 4:
                data.remove(position, qsizetype(1 + random() % 8));
                break;
            case 5: {
                const qsizetype from = qsizetype(random() % quint64(data.size()));
                data.insert(position, data.mid(from, qsizetype(1 + random() % 16)));
                break;
            }
            }
        }
        readAndDecode(data);
    }
    RecordProperty("rounds", rounds);
}

TEST_F(VLPropertyListFuzzTest, DeepNestingFailsInsteadOfExhaustingTheStack)
{
    constexpr int levels = 100000;
    // XML
    const QByteArray xml =
        "<plist>" + QByteArray("<array>").repeated(levels) + QByteArray("</array>").repeated(levels) + "</plist>";
    EXPECT_TRUE(failureOf(xml).contains(QStringLiteral("deeper than"))) << failureOf(xml).toStdString();
    // Binary: each array holds the next one.
    BinaryListBuilder deep;
    for (quint32 i = 0; i + 1 < levels; ++i)
        deep.array({i + 1});
    deep.array({});
    EXPECT_TRUE(failureOf(deep.build(0)).contains(QStringLiteral("deeper than")));

    // Nesting up to the limit reads.
    const int allowed = VLPropertyListReader::maximumDepth;
    const QByteArray nested =
        "<plist>" + QByteArray("<array>").repeated(allowed) + QByteArray("</array>").repeated(allowed) + "</plist>";
    EXPECT_TRUE(VLPropertyListFile::propertyListWithData(nested));
    BinaryListBuilder justDeepEnough;
    for (quint32 i = 0; i + 1 < quint32(allowed); ++i)
        justDeepEnough.array({i + 1});
    justDeepEnough.array({});
    EXPECT_TRUE(VLPropertyListFile::propertyListWithData(justDeepEnough.build(0)));
}

TEST_F(VLPropertyListFuzzTest, ObjectsThatContainThemselvesOrExpandWithoutEndFail)
{
    BinaryListBuilder selfContaining;
    const quint32 self = selfContaining.reserve();
    selfContaining.setArray(self, {self});
    EXPECT_TRUE(failureOf(selfContaining.build(self)).contains(QStringLiteral("contains itself")));

    BinaryListBuilder loop;
    const quint32 first = loop.reserve();
    const quint32 key = loop.asciiString("k");
    const quint32 second = loop.dictionary({key}, {first});
    loop.setArray(first, {second});
    EXPECT_TRUE(failureOf(loop.build(first)).contains(QStringLiteral("contains itself")));

    // Sixty levels of arrays that each hold the next one twice: 2^60 values from 60 objects.
    BinaryListBuilder shared;
    for (quint32 i = 0; i < 59; ++i)
        shared.array({i + 1, i + 1});
    shared.array({});
    EXPECT_TRUE(failureOf(shared.build(0)).contains(QStringLiteral("expands to more than")));

    // One long string referred to from every element of a list: read once, not once per element,
    // else this 64 KB file would ask for 256 MB.
    BinaryListBuilder wide;
    const quint32 longText = wide.asciiString(QByteArray(64 * 1024, 'x'));
    const quint32 copies = wide.array(std::vector<quint32>(2048, longText));
    const auto many = VLPropertyListFile::propertyListWithData(wide.build(copies));
    ASSERT_TRUE(many);
    const QVariantList texts = many->toList();
    ASSERT_EQ(texts.size(), 2048);
    EXPECT_EQ(texts.front().toString().size(), 64 * 1024);
    EXPECT_EQ(texts.front().toString().constData(), texts.back().toString().constData()) << "one string, shared";

    // Shared objects within the budget are read, each where it is referred to.
    BinaryListBuilder valid;
    const quint32 word = valid.asciiString("shared");
    const quint32 list = valid.array({word, word, word});
    EXPECT_EQ(VLPropertyListFile::propertyListWithData(valid.build(list)),
              QVariant(QVariantList{QStringLiteral("shared"), QStringLiteral("shared"), QStringLiteral("shared")}));
}

TEST_F(VLPropertyListFuzzTest, ReferencesAndOffsetsOutsideTheDataFail)
{
    BinaryListBuilder builder;
    const quint32 list = builder.array({7});
    EXPECT_TRUE(failureOf(builder.build(list)).contains(QStringLiteral("refers to object 7")));

    QByteArray topOutside = real->memberships;
    topOutside[topOutside.size() - 9] = char(0x7f);  // the top object's lowest byte
    EXPECT_FALSE(VLPropertyListFile::propertyListWithData(topOutside));

    QByteArray tableOutside = real->memberships;
    tableOutside[tableOutside.size() - 2] = char(0x7f);  // the offset table's start
    EXPECT_FALSE(VLPropertyListFile::propertyListWithData(tableOutside));
}

// Two damaged bytes of the real users file: a character of the user's name becomes U+0000 and the
// offset of the key "name" points at that name, so the key is a string with a zero character in it.
// libplist stopped the program with an assertion on such a key; it is an ordinary string here.
TEST_F(VLPropertyListFuzzTest, AKeyWithAZeroCharacterIsAnOrdinaryString)
{
    QByteArray data = real->users;
    const qsizetype name = data.indexOf(QByteArray("\x00M\x00\xf6", 4)) - 1;  // the marker of "Mönä Lisa"
    const qsizetype key = data.indexOf("Tname");                              // the marker of the key "name"
    ASSERT_GT(name, 0);
    ASSERT_GT(key, 0);
    ASSERT_EQ(data[data.size() - 26], char(1)) << "one-byte offsets";
    const qsizetype table = qsizetype(qFromBigEndian<quint64>(data.constData() + data.size() - 8));
    const qsizetype entry = data.indexOf(char(key), table);
    ASSERT_GE(entry, table);
    data[entry] = char(name);
    const qsizetype umlaut = data.indexOf(QByteArray("\x00\xe4", 2), name);
    data[umlaut + 1] = '\0';

    const auto value = VLPropertyListFile::propertyListWithData(data);
    ASSERT_TRUE(value);
    const QVariantMap user = value->toList().value(0).toMap().value(QStringLiteral("user")).toMap();
    EXPECT_TRUE(user.contains(QStringLiteral("Mön") + QChar(0) + QStringLiteral(" Lisa")));
    readAndDecode(data);
}
