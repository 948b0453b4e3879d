// Reading saved-state files: the checked property-list reader on a list of repository-like archives
// (binary, as the program writes them, and XML, as earlier versions did), beside libplist's own
// parse of the same binary data (no conversion to values) for scale.
#include "SavedState/VLPropertyListFile.h"
#include "SavedState/VLPropertyListReader.h"

#include <QDateTime>

#include <plist/plist.h>

#include <benchmark/benchmark.h>

namespace {

// Archives of about the shape and size the store writes for each tracked repository.
QVariantList repositoryArchives(int count)
{
    QVariantList list;
    for (int i = 0; i < count; ++i) {
        // Owners repeat after 17 entries, so entry 20 has "owner-3" with the ID 1003. Each archive
        // nests three maps deep: the entry, its hosted repository and that repository's owner.
        const QVariantMap owner{{QStringLiteral("$class"), QStringLiteral("APIUser")},
                                {QStringLiteral("$version"), 3},
                                {QStringLiteral("login"), QStringLiteral("owner-%1").arg(i % 17)},
                                {QStringLiteral("objectID"), QString::number(1000 + i % 17)}};
        const QVariantMap hosted{{QStringLiteral("$class"), QStringLiteral("APIRepository")},
                                 {QStringLiteral("$version"), 3},
                                 {QStringLiteral("name"), QStringLiteral("project-%1").arg(i)},
                                 {QStringLiteral("objectID"), QString::number(500000 + i)},
                                 {QStringLiteral("owner"), owner},
                                 {QStringLiteral("isPrivate"), i % 3 == 0},
                                 {QStringLiteral("pushedAt"), QDateTime::fromSecsSinceEpoch(1650000000 + i, Qt::UTC)}};
        // The file location is JSON kept inside a string, so its quotation marks have to be
        // escaped when the list is written as XML. Entry 5 gets "project-5" and the inode 9000005.
        list.append(QVariantMap{
            {QStringLiteral("class"), QStringLiteral("VLRepository")},
            {QStringLiteral("modelVersion"), 7},
            {QStringLiteral("fileLocation"),
             QStringLiteral(R"({"path":"/home/me/src/project-%1","device":64769,"inode":%2})").arg(i).arg(9000000 + i)},
            {QStringLiteral("vantrelRepository"), hosted},
            {QStringLiteral("defaultRemoteURLString"),
             QStringLiteral("https://vantrel.example/owner-%1/project-%2.git").arg(i % 17).arg(i)},
            {QStringLiteral("tutorial"), false}});
    }
    return list;
}

// Writes just enough XML for the archives above: booleans, integers and strings at the top level
// of each entry. It does not descend into nested maps, so the XML holds less per entry than the
// binary form, and times for equal counts do not compare the two formats directly.
QByteArray xmlPropertyList(const QVariantList &list)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><array>";
    for (const QVariant &entry : list) {
        xml += "<dict>";
        const QVariantMap map = entry.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            xml += "<key>" + it.key().toUtf8() + "</key>";
            // The stored type decides the element, with no conversion: 7 was stored as an int and
            // becomes an integer element. A value of another numeric type, such as a 64-bit one,
            // would fall through to the last branch.
            if (it.value().typeId() == QMetaType::Bool)
                xml += it.value().toBool() ? "<true/>" : "<false/>";
            else if (it.value().typeId() == QMetaType::Int)
                xml += "<integer>" + QByteArray::number(it.value().toInt()) + "</integer>";
            else if (it.value().typeId() == QMetaType::QString)
                xml += "<string>" + it.value().toString().toHtmlEscaped().toUtf8() + "</string>";
            else
                xml += "<dict><key>n</key><integer>1</integer></dict>";
        }
        xml += "</dict>";
    }
    return xml + "</array></plist>";
}

void ReadBinaryStateFile(benchmark::State &state)
{
    // The data is encoded once, before the loop, so only reading is timed.
    const QByteArray data = *VLPropertyListFile::dataWithPropertyList(repositoryArchives(int(state.range(0))));
    for (auto _ : state) {
        // The value lives for one iteration, so destroying the whole tree is part of the measured
        // time.
        auto value = VLPropertyListReader::read(data);
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(state.iterations() * data.size());
    state.counters["file KiB"] = double(data.size()) / 1024;
}
// Three sizes show how the time grows with the list. The other two benchmarks run at 1,000 only,
// so their figures belong beside the middle one.
BENCHMARK(ReadBinaryStateFile)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

void ReadXMLStateFile(benchmark::State &state)
{
    const QByteArray data = xmlPropertyList(repositoryArchives(int(state.range(0))));
    for (auto _ : state) {
        auto value = VLPropertyListReader::read(data);
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(state.iterations() * data.size());
}
BENCHMARK(ReadXMLStateFile)->Arg(1000)->Unit(benchmark::kMillisecond);

// libplist's parse alone, without turning nodes into values, for scale.
void LibplistParseOfTheSameFile(benchmark::State &state)
{
    // The same archives and encoder as in ReadBinaryStateFile, so equal counts give both readers
    // the same content.
    const QByteArray data = *VLPropertyListFile::dataWithPropertyList(repositoryArchives(int(state.range(0))));
    for (auto _ : state) {
        plist_t root = nullptr;
        plist_from_bin(data.constData(), uint32_t(data.size()), &root);
        benchmark::DoNotOptimize(root);
        // Each parse allocates a new tree, which must be freed before the next. This is timed too,
        // as the destruction of the values is in the reader's benchmarks.
        plist_free(root);
    }
    state.SetBytesProcessed(state.iterations() * data.size());
}
BENCHMARK(LibplistParseOfTheSameFile)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
// The main function made here creates no QCoreApplication, so whatever is measured in this program
// has to work without an event loop.
BENCHMARK_MAIN();
