// SPDX-License-Identifier: GPL-3.0-or-later
// Files and folders of this PC added to a vault, then read back through the readers the
// program shows a vault with: the folder listing and its records, the picture loader,
// export, and the raw rows and files the phone app reads.
#include "Await.h"
#include "TempDir.h"
#include "TestClips.h"
#include "VaultBuilder.h"

#include "core/app/S.h"
#include "core/crypto/EncryptedFileHeader.h"
#include "core/crypto/SecureBytes.h"
#include "core/crypto/TextCipher.h"
#include "core/crypto/V2File.h"
#include "core/crypto/VaultFileReader.h"
#include "core/store/Persistence.h"
#include "core/vault/AddToVault.h"
#include "core/vault/DecryptAndWrite.h"
#include "core/vault/OpenVault.h"
#include "core/vault/PictureLoader.h"
#include "core/vault/VaultFolderModel.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace ombrel::test {
namespace {

// Adds files and folders to a real vault in a temporary directory and checks what then stands on
// disk, in the database and in the folder listing. The fixture builds a vault with one item, opens
// a session on it and keeps the sources in a second directory outside it. Tests create sources
// with source(), run them through add() and read the outcome back with listed(), storedInfo() and
// expectNoPartialItems(). Progress reports collect in a shared list, which the cancel test reads
// to decide when to stop. The last test builds vaults of its own, since it needs other kinds and
// other access.
const QString kPassword = QStringLiteral("\\sqrt{49}+3");

// Root reads every file whatever its permissions. Without the two overrides in the
// effective set, this process (and the worker threads it starts later) meets a file's
// permissions as any user does, so an unreadable file is unreadable here too.
class WithoutPermissionOverride : public ::testing::Environment {
public:
    // Reads the capability sets of the calling thread (pid 0), clears two bits and writes them
    // back. Linux keeps capabilities per thread and a new thread inherits its creator's, so this
    // has to run before workers start. If capget fails, the process stays as it was.
    void SetUp() override {
        // The kernel's capget/capset records (version 3: two data words).
        struct Header {
            std::uint32_t version = 0x20080522;
            int pid = 0;
        } header;
        // Two words because version 3 spreads 64 capabilities over two 32-bit records: numbers 0
        // to 31 in data[0], the rest in data[1]. Numbers 1 and 2 both fall in data[0], so data[1]
        // goes back unchanged.
        struct Data {
            std::uint32_t effective, permitted, inheritable;
        } data[2]{};
        constexpr std::uint32_t kDacOverride = 1u << 1, kDacReadSearch = 1u << 2;
        if (::syscall(SYS_capget, &header, data) != 0) return;
        // The mask is 2 | 4 = 6. Only the effective set loses these bits; the permitted and
        // inheritable sets are written back as read.
        data[0].effective &= ~(kDacOverride | kDacReadSearch);
        ::syscall(SYS_capset, &header, data);
    }
};
// Registered while globals are initialised, hence before the tests run. googletest takes ownership
// of the environment and deletes it; the pointer exists just to give the call a place at namespace
// scope.
[[maybe_unused]] const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new WithoutPermissionOverride);

// A JPEG stored 120 × 80 whose EXIF orientation (6: turned a quarter clockwise) shows
// it 80 × 120: an APP1 segment with one IFD entry, right after the start marker.
QByteArray turnedJpeg() {
    QImage image(120, 80, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, "JPEG"));
    // Lengths are passed explicitly because the data contains zero bytes, at which a QByteArray
    // made from a bare C string would end. The pieces add up to 8 + 2 + 12 + 4 = 26 bytes.
    const QByteArray tiff = QByteArray("II*\0\x08\0\0\0", 8) +      // little-endian, IFD at 8
                            QByteArray("\x01\0", 2) +                  // one entry
                            QByteArray("\x12\x01\x03\0\x01\0\0\0\x06\0\0\0", 12) + // Orientation, SHORT, 6
                            QByteArray("\0\0\0\0", 4);               // no next IFD
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    // A JPEG segment's length counts its own two bytes but not the marker: 6 + 26 = 32 bytes of
    // payload give 34, written high byte first as 00 22.
    const qsizetype length = payload.size() + 2;
    QByteArray app1("\xff\xe1", 2);
    app1.append(char(length >> 8)).append(char(length & 0xff)).append(payload);
    // The first two bytes are the start-of-image marker, which must stay in front; the rest of the
    // encoded picture follows the new segment unchanged.
    return jpeg.left(2) + app1 + jpeg.mid(2);
}

// Gives the size as stored: with automatic transformation off, the EXIF turn is not applied, so
// the picture from turnedJpeg() reports 120 × 80.
QSize storedSize(const QByteArray& picture) {
    QBuffer buffer;
    buffer.setData(picture);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(false);
    return reader.size();
}

const QByteArray kPdf = "%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n";
// The two Chinese characters take three bytes each in UTF-8, so these 26 characters make 30 bytes.
// A size counted in characters would fail the fileSize() check.
const QByteArray kText = QStringLiteral("Grocery list\n- 苹果\n- pears\n").toUtf8();

// A vault on this PC with one item already at the root, opened by the program's opener.
class AddToVaultTest : public ::testing::Test {
protected:
    // The item goes in before the session opens, so the program meets it as existing content and
    // new items have to line up behind it. open() yields a value when it fails; the fatal
    // assertion then keeps the test body from running.
    void SetUp() override {
        existingId = builder.addFile(builder.name(), QStringLiteral("/home/me/old.txt"), "old");
        session = OpenVault::make(secureUtf8(kPassword),
                                  VaultHit{builder.name(), dataDir, builder.secrets(), {}, {}});
        ASSERT_FALSE(await(session->open()).has_value());
    }
    // Runs before the fixture's members are destroyed, so the session closes while its directory
    // still exists. The pointer is still null if SetUp stopped before making the session.
    void TearDown() override {
        if (session) session->close();
    }

    // Creates the parent folders first, so a relative path such as "Trip/Day 2/a.txt" builds its
    // whole tree below src. Returns the path to hand to add().
    QString source(const QString& relative, const QByteArray& bytes) {
        const QString path = src.filePath(relative);
        QDir().mkpath(QFileInfo(path).path());
        return writeFile(path, bytes);
    }

    // Runs one add to its end and returns its result. An empty target means the vault's root. The
    // callbacks capture the fixture, which outlives the run because the run is awaited here.
    AddResult add(const QStringList& sources, const QString& into = {}) {
        AddToVault run;
        run.vault = session;
        run.intoFolder = into.isEmpty() ? session->path() : into;
        run.sources = sources;
        // The report is stored before the test's own hook is called, so a hook or shouldContinue
        // finds the newest report at the end of the list.
        run.onProgress = [this](const AddProgress& p) {
            progress.append(p);
            if (onProgress) onProgress(p);
        };
        // Set only when the test supplies one; otherwise the run keeps the callback it was
        // constructed with.
        if (shouldContinue) run.shouldContinue = shouldContinue;
        return await(run.run());
    }

    // The folder's entries as the grid lists them, each record decoded.
    QList<CurDirEntry> listed(const QString& folder) {
        // A new model for each call, so the entries come from the vault as it is now and not from
        // an earlier listing.
        VaultFolderModel model(session);
        model.curDir = folder;
        await(model.reloadCurDir({}));
        for (const CurDirEntry& entry : model.curDirItems) {
            // Listing alone does not guarantee a decoded record, so each is loaded here. A record
            // that cannot be loaded fails at this spot rather than as a puzzling empty field
            // later.
            model.ensureItemLoaded(entry->info);
            EXPECT_TRUE(entry->info->loaded());
        }
        return model.curDirItems;
    }

    // The description as stored: decrypted, members in their stored order.
    nlohmann::ordered_json storedInfo(const QString& fileID) {
        // Goes round the model and takes the encrypted text straight from the row, so that member
        // names and their order can be checked, which a decoded record no longer shows.
        const auto row = session->persistence()->loadItemRow(fileID);
        if (!row || !row->info) {
            // ADD_FAILURE instead of a fatal ASSERT, which can be used only in functions returning
            // void. The empty object returned lets the caller go on to its own checks.
            ADD_FAILURE() << "no row for " << fileID.toStdString();
            return {};
        }
        // ordered_json keeps members in the order of the text; the plain json type would sort them
        // by name and hide a wrong order.
        return nlohmann::ordered_json::parse(decryptTextUtf8(*row->info, *session->key()).toStdString());
    }

    // Rows and entries agree: every row's entry is there and every entry has a row,
    // and no temporary file is left.
    void expectNoPartialItems() {
        // Compares two sets of IDs: those in the file_info table and the names found on disk. An
        // entry without a row and a row without an entry both make the sets differ.
        Database& db = session->persistence()->database();
        QSet<QString> rows;
        Query q(db, "SELECT fileID FROM file_info");
        while (q.next()) rows.insert(q.text(0));
        QSet<QString> entries;
        for (const QString& relative : filesBelow(session->path())) {
            EXPECT_FALSE(relative.endsWith(QLatin1String("tmp"))) << relative.toStdString();
            // An item's name on disk is its fileID at whatever depth it lies, so the last path
            // component is enough to match it with a row.
            entries.insert(QFileInfo(relative).fileName());
        }
        // filesBelow() reports files alone, so folder items need a walk of their own. Without it,
        // each folder's row would look like a row without an entry.
        QDirIterator dirs(session->path(), QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (dirs.hasNext()) entries.insert(QFileInfo(dirs.next()).fileName());
        EXPECT_EQ(entries, rows);
    }

    // Declaration order matters from here to builder: dataDir is derived from tmp, and builder
    // needs dataDir. Destruction runs the other way, so the builder and the session are gone
    // before the directory is removed.
    QTemporaryDir tmp;
    QString dataDir = tmp.filePath(QStringLiteral("data"));
    // Kept apart from tmp so that walking or deleting sources cannot run into the vault's own
    // files.
    QTemporaryDir src;
    VaultBuilder builder{dataDir, kPassword, VaultKind::v3};
    // ID of the item put at the root in SetUp(). It comes first in root listings, which is why new
    // items are looked up from index 1.
    QString existingId;
    std::shared_ptr<OpenVault> session;
    // Reports of the add() calls of one test, oldest first. The list is not cleared between calls.
    QList<AddProgress> progress;
    std::function<void(const AddProgress&)> onProgress;
    // Left empty unless a test wants to stop the run; returning false asks for the stop.
    std::function<bool()> shouldContinue;
};

// One source for each kind of content, added in a single run. Three sequences run in step:
// paths[i], expected[i] and items[i + 1], the shift of one being the item already in the vault.
TEST_F(AddToVaultTest, EachKindReadsBackThroughTheOrdinaryReaders) {
    const QByteArray picture = turnedJpeg();
    // Makes sure the picture really is stored lying down. Otherwise the 80 × 120 expected later
    // would say nothing about the orientation being applied.
    ASSERT_EQ(storedSize(picture), QSize(120, 80));
    const ClipInfo& clip = testClip(ClipKind::mp4);
    const QString picturePath = source(QStringLiteral("photo.jpg"), picture);
    const QString videoPath = source(QStringLiteral("clip.mp4"), readFile(clip.path));
    const QString pdfPath = source(QStringLiteral("manual.pdf"), kPdf);
    const QString textPath = source(QStringLiteral("list.txt"), kText);
    // Just over one record: the second holds 5 bytes.
    const QByteArray big = patternBytes(kV2ChunkSize + 5, 7);
    const QString bigPath = source(QStringLiteral("data.bin"), big);
    const QStringList paths{picturePath, videoPath, pdfPath, textPath, bigPath};

    const AddResult result = add(paths);
    EXPECT_EQ(result.added, 5);
    EXPECT_TRUE(result.failed.isEmpty());
    EXPECT_FALSE(result.cancelled);
    EXPECT_EQ(addSummary(result), QStringLiteral("Added 5"));
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.last().filesDone, 5);
    // Progress counts bytes of the sources, not of the larger encrypted files: the total is
    // compared with the sum of the source sizes below.
    EXPECT_EQ(progress.last().bytesDone, progress.last().bytesTotal);
    qint64 total = 0;
    for (const QString& p : paths) total += QFileInfo(p).size();
    EXPECT_EQ(progress.last().bytesTotal, total);

    const QList<CurDirEntry> items = listed(session->path());
    ASSERT_EQ(items.size(), 6);
    EXPECT_EQ(items[0]->info->fileID, existingId);

    struct Expected {
        FileType type;
        int picW, picH;
        bool thumbnail;
    };
    // The picture's size is the one shown, 80 × 120, not the stored 120 × 80. Types without a
    // picture report 0 × 0 and no thumbnail, and data.bin has no recognised type.
    const Expected expected[] = {
        {FileType::pic, 80, 120, true}, {FileType::mov, 320, 240, true}, {FileType::pdf, 0, 0, false},
        {FileType::txt, 0, 0, false},   {FileType::na, 0, 0, false},
    };
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(paths[i].toStdString());
        const EncFileInfo& info = *items[i + 1]->info;
        EXPECT_FALSE(items[i + 1]->isDir);
        // Needed beside the pattern below: in a regular expression "$" also matches before a final
        // line break, so a 33-character ID could pass the pattern alone.
        EXPECT_EQ(info.fileID.size(), 32);
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(info.fileID).hasMatch());
        // For an item at the root the parent is the vault's name, not its path; inside a folder it
        // is that folder's fileID.
        EXPECT_EQ(info.parentDir, session->name());
        EXPECT_EQ(info.origPath(), paths[i]);
        EXPECT_EQ(info.fileType(), expected[i].type);
        EXPECT_EQ(info.fileSize(), QFileInfo(paths[i]).size());
        // The creation time of an item is the modification time of its source, so adding a file
        // does not make it look new.
        EXPECT_EQ(info.createTime(), ItemTime::fromQDateTime(QFileInfo(paths[i]).lastModified()));
        EXPECT_EQ(info.picW(), expected[i].picW);
        EXPECT_EQ(info.picH(), expected[i].picH);
        EXPECT_EQ(!info.thumbnail().isEmpty(), expected[i].thumbnail);

        // The file: version 2 under the data key, the plaintext byte for byte.
        const QString file = items[i + 1]->path;
        EXPECT_EQ(fileFormatVersion(file), 2);
        EXPECT_EQ(readAndDecrypt(file, *session->key()), readFile(paths[i]));

        // The stored description: every member, in the order the phone app writes them.
        const nlohmann::ordered_json json = storedInfo(info.fileID);
        // The same nine members are expected for each kind, so a text file also carries picH, picW
        // and videoDurationMs.
        std::vector<std::string> members;
        for (auto it = json.begin(); it != json.end(); ++it) members.push_back(it.key());
        EXPECT_EQ(members, (std::vector<std::string>{"origFileName", "fileType", "createTime", "fileSize", "picH",
                                                      "picW", "thumbnail", "videoDurationMs", "inDirIdx"}));
        EXPECT_EQ(json.at("origFileName"), paths[i].toStdString());
        EXPECT_EQ(json.at("createTime"),
                  QFileInfo(paths[i]).lastModified().toString("yyyy-MM-dd HH:mm:ss.zzz").toStdString());
        // The existing item holds the place before, so photo.jpg gets 1 and data.bin gets 5.
        EXPECT_EQ(json.at("inDirIdx"), i + 1);
        EXPECT_EQ(json.at("thumbnail"), info.thumbnail().toBase64().toStdString());
        // The position is kept twice, in the encrypted description and in a plain column. Both are
        // checked because a reader may use either, and they must agree.
        Query position(session->persistence()->database(), "SELECT inDirIdx FROM file_info WHERE fileID = ?");
        position.bind(1, info.fileID);
        ASSERT_TRUE(position.next());
        EXPECT_EQ(position.int64(0), i + 1);

        // Export writes the same bytes back out.
        const QString out = tmp.filePath(QStringLiteral("export-%1").arg(i));
        const DecryptResult exported =
            await(decryptAndWrite(file, out, session->key(), {}, VaultSource::of(*session)));
        EXPECT_TRUE(exported.ok) << exported.error.toStdString();
        EXPECT_EQ(readFile(out), readFile(paths[i]));
    }

    // The picture: the viewer's loader shows it turned; its thumbnail is a JPEG no
    // longer than 400 pixels in the same orientation.
    const LoadedPicture shown = await(loadVaultPicture(session->files(), items[1]->path, session->key(), 1000));
    EXPECT_EQ(shown.image.size(), QSize(80, 120));
    // At 120 pixels the longer side is already under the limit, so the thumbnail keeps the full
    // size and is not enlarged.
    const QImage thumb = QImage::fromData(items[1]->info->thumbnail(), "JPEG");
    EXPECT_EQ(thumb.size(), QSize(80, 120));

    // The video: its length from the demuxer, a frame of its picture as the thumbnail.
    EXPECT_NEAR(double(items[2]->info->videoDurationMs()), double(clip.durationMs), 100.0);
    const QImage frame = QImage::fromData(items[2]->info->thumbnail(), "JPEG");
    EXPECT_EQ(frame.size(), QSize(320, 240));

    // The large file: two records, the first of exactly 1,048,576 plaintext bytes.
    EXPECT_EQ(QFileInfo(items[5]->path).size(), 64 + kV2RecordSize + 4 + 12 + 5 + 16);

    // Nothing else was written into the vault; the format marker is left alone.
    expectNoPartialItems();
    EXPECT_FALSE(session->persistence()->loadCfgValue(QStringLiteral("cur_enc_ver")).has_value());
}

// Adds a tree with nested folders, an empty folder and names containing numbers, then adds one
// more file to a folder created by the first run.
TEST_F(AddToVaultTest, AFolderBecomesAFolderItemWithItsTreeInListingOrder) {
    source(QStringLiteral("Trip/notes.txt"), "notes");
    source(QStringLiteral("Trip/Day 10/b.txt"), "ten");
    source(QStringLiteral("Trip/Day 2/a.jpg"), makeJpeg(500, 250, 3));
    source(QStringLiteral("Trip/Day 2/a.txt"), "two");
    QDir().mkpath(src.filePath(QStringLiteral("Trip/Empty")));
    const QString trip = src.filePath(QStringLiteral("Trip"));

    const AddResult result = add({trip});
    // Folders count as items too: Trip, Day 2, Day 10 and Empty, plus four files, make 8.
    EXPECT_EQ(result.added, 8);
    EXPECT_TRUE(result.failed.isEmpty()) << addSummary(result).toStdString();

    const QList<CurDirEntry> root = listed(session->path());
    ASSERT_EQ(root.size(), 2);
    const CurDirEntry folder = root[1];
    EXPECT_TRUE(folder->isDir);
    EXPECT_EQ(folder->info->fileType(), FileType::dir);
    // A folder item stores its bare name as the original path, while a file item stores the full
    // path of its source.
    EXPECT_EQ(folder->info->origPath(), QStringLiteral("Trip"));
    EXPECT_EQ(folder->info->createTime(), ItemTime::fromQDateTime(QFileInfo(trip).lastModified()));

    // Folders first, then files, each by name as a file manager sorts them.
    const auto names = [](const QList<CurDirEntry>& entries) {
        QStringList out;
        // Taking the last path component works for both forms of origPath(), a folder's bare name
        // and a file's full path.
        for (const CurDirEntry& e : entries) out << QFileInfo(e->info->origPath()).fileName();
        return out;
    };
    const QList<CurDirEntry> inTrip = listed(folder->path);
    // Numbers in names are compared by value. By plain character order "Day 10" would come before
    // "Day 2", since '1' sorts before '2'.
    EXPECT_EQ(names(inTrip), (QStringList{"Day 2", "Day 10", "Empty", "notes.txt"}));
    EXPECT_EQ(inTrip[3]->info->origPath(), src.filePath(QStringLiteral("Trip/notes.txt")));
    const QList<CurDirEntry> day2 = listed(inTrip[0]->path);
    EXPECT_EQ(names(day2), (QStringList{"a.jpg", "a.txt"}));
    EXPECT_EQ(day2[0]->info->fileType(), FileType::pic);
    // Here the limit applies: 500 × 250 is scaled by 400 / 500 = 0.8 to 400 × 200, keeping the
    // proportions.
    EXPECT_EQ(QImage::fromData(day2[0]->info->thumbnail(), "JPEG").size(), QSize(400, 200));
    EXPECT_EQ(readAndDecrypt(day2[0]->path, *session->key()), readFile(src.filePath(QStringLiteral("Trip/Day 2/a.jpg"))));
    EXPECT_TRUE(listed(inTrip[2]->path).isEmpty());
    expectNoPartialItems();

    // Into a folder of the vault: after that folder's last item.
    const QString more = source(QStringLiteral("more.txt"), "more");
    EXPECT_EQ(add({more}, inTrip[0]->path).added, 1);
    const QList<CurDirEntry> again = listed(inTrip[0]->path);
    EXPECT_EQ(names(again), (QStringList{"a.jpg", "a.txt", "more.txt"}));
    EXPECT_EQ(again[2]->info->parentDir, inTrip[0]->info->fileID);
}

// One source that cannot be added. For something inside an added folder, failedName starts with
// that folder's name, as in "Linked/loop". The reason is a function, called when the comparison is
// made.
struct DamageCase {
    const char* what;
    std::function<QString(const QString& src)> make; // makes the source, returns what to add
    const char* failedName;
    QString (*reason)();
};

// All the bad sources go into one run, which shows that a failure does not stop the ones after it.
// Failures are expected in the order of the sources, so result.failed[i] belongs to cases[i].
TEST_F(AddToVaultTest, DamagedSourcesAreNamedWithTheirReasonAndLeaveNoItem) {
    // Path of the file to delete during the run: set when its case is made, emptied by the
    // progress hook. Both lambdas hold it by reference.
    QString vanishing;
    const DamageCase cases[] = {
        {"unreadable",
         [](const QString& s) {
             // The content is written before the permissions go, as it could not be written
             // afterwards. When the tests run as root, the file is unreadable only because of
             // WithoutPermissionOverride.
             const QString path = writeFile(s + "/locked.txt", "secret");
             ::chmod(QFile::encodeName(path).constData(), 0);
             return path;
         },
         "locked.txt", &S::add_failed_unreadable},
        {"vanished after the listing",
         [&vanishing](const QString& s) { return vanishing = writeFile(s + "/brief.txt", "here, then gone"); },
         "brief.txt", &S::add_failed_gone},
        {"not there at all", [](const QString& s) { return s + "/never.txt"; }, "never.txt", &S::add_failed_gone},
        {"empty", [](const QString& s) { return writeFile(s + "/empty.txt", {}); }, "empty.txt", &S::add_failed_empty},
        {"name not valid UTF-8",
         [](const QString& s) {
             QDir().mkpath(s + "/Mixed");
             // The bytes FF and FE do not occur in valid UTF-8, and a QString could not carry them
             // to the disk unchanged, so the file is made with system calls. The report shows
             // U+FFFD for each of them.
             const QByteArray raw = QFile::encodeName(s) + "/Mixed/bad\xff\xfe.txt";
             const int fd = ::open(raw.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
             EXPECT_EQ(::write(fd, "x", 1), 1);
             ::close(fd);
             // A good neighbour in the same folder, to show that one bad name does not cost the
             // rest of the folder.
             writeFile(s + "/Mixed/good.txt", "fine");
             return s + "/Mixed";
         },
         "Mixed/bad\uFFFD\uFFFD.txt", &S::add_failed_bad_name},
        {"a pipe",
         [](const QString& s) {
             // Opening a pipe for reading waits until someone writes to it, so it has to be
             // refused by its type before it is opened, or the run would hang.
             const QString path = s + "/pipe";
             EXPECT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
             return path;
         },
         "pipe", &S::add_failed_not_file},
        {"a link to a folder inside a folder",
         [](const QString& s) {
             QDir().mkpath(s + "/Linked");
             // The link points to the directory that contains Linked itself. Following it would
             // lead back to the same link without end.
             EXPECT_TRUE(QFile::link(s, s + "/Linked/loop"));
             return s + "/Linked";
         },
         "Linked/loop", &S::add_failed_folder_link},
    };
    QStringList sources;
    for (const DamageCase& c : cases) sources << c.make(src.path());
    // The file goes after the run has listed it and before any file is read.
    onProgress = [&vanishing](const AddProgress&) {
        // exchange() empties the variable as it hands over the path, so the file is removed at the
        // first report and later reports do nothing.
        if (!vanishing.isEmpty()) QFile::remove(std::exchange(vanishing, QString()));
    };

    const AddResult result = add(sources);
    // The two folders and the good file in one of them.
    EXPECT_EQ(result.added, 3);
    ASSERT_EQ(result.failed.size(), qsizetype(std::size(cases)));
    for (qsizetype i = 0; i < result.failed.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(result.failed[i].name, QString::fromUtf8(cases[i].failedName));
        EXPECT_EQ(result.failed[i].reason, cases[i].reason());
    }
    EXPECT_EQ(addSummary(result), QStringLiteral("Added 3, 7 failed: locked.txt: it cannot be read; "
                                                 "brief.txt: it no longer exists; never.txt: it no longer exists; "
                                                 "empty.txt: the file is empty (0 bytes); Mixed/bad\uFFFD\uFFFD.txt: "
                                                 "its name is not valid UTF-8 text; pipe: it is not a regular file; "
                                                 "Linked/loop: a link to a folder is not followed"));
    expectNoPartialItems();
    Query rows(session->persistence()->database(), "SELECT COUNT(*) FROM file_info");
    ASSERT_TRUE(rows.next());
    // The item from SetUp() plus Mixed, good.txt and Linked; none of the seven failures has a row.
    EXPECT_EQ(rows.int64(0), 1 + 3);
    // QDir cannot remove a name it cannot decode.
    ::unlink((QFile::encodeName(src.path()) + "/Mixed/bad\xff\xfe.txt").constData());
}

// Eight files of 3 * kV2ChunkSize + 17 bytes take four records each, enough work for the stop to
// arrive before the run is through. Different seeds make a mix-up between files visible.
TEST_F(AddToVaultTest, CancelKeepsTheItemsDoneAndLeavesNothingOfTheRest) {
    QStringList sources;
    for (int i = 0; i < 8; ++i)
        sources << source(QStringLiteral("f%1.bin").arg(i), patternBytes(3 * kV2ChunkSize + 17, unsigned(i + 1)));
    // Cancel once the first item is done: the files under way are dropped or finished.
    shouldContinue = [this] { return progress.isEmpty() || progress.last().filesDone < 1; };

    const AddResult result = add(sources);
    EXPECT_TRUE(result.cancelled);
    // The exact number depends on timing, since several files may be under way when the stop
    // comes. The test therefore pins the bounds, 1 to 7, and compares everything else with the
    // number reported.
    EXPECT_GE(result.added, 1);
    EXPECT_LT(result.added, 8);
    EXPECT_TRUE(result.failed.isEmpty());
    EXPECT_EQ(addSummary(result), S::add_summary_stopped(result.added));
    const QList<CurDirEntry> items = listed(session->path());
    ASSERT_EQ(items.size(), 1 + result.added);
    // Starts at 1 to pass over the item from SetUp(), whose original path names no file made here.
    // The sources are still there, so each kept item can be compared with its own.
    for (qsizetype i = 1; i < items.size(); ++i)
        EXPECT_EQ(readAndDecrypt(items[i]->path, *session->key()), readFile(items[i]->info->origPath()));
    expectNoPartialItems();
}

TEST_F(AddToVaultTest, RemovingOriginalsDeletesEachOnlyAfterItsItemReadsBack) {
    const QByteArray a = patternBytes(kV2ChunkSize * 2 + 3, 11);
    const QString aPath = source(QStringLiteral("Move/a.bin"), a);
    const QString bPath = source(QStringLiteral("Move/Inner/b.txt"), "b text");
    // Lies beside the folder being moved and is not among the sources, so it must survive.
    const QString kept = source(QStringLiteral("keep.txt"), "kept");

    // Set up by hand because add() offers no way to ask for the removal of originals.
    AddToVault run;
    run.vault = session;
    run.intoFolder = session->path();
    run.sources = {src.filePath(QStringLiteral("Move"))};
    run.removeOriginals = true;
    const AddResult result = await(run.run());
    // Move, Inner, a.bin and b.txt. The folders are removed from the source side as well, once
    // they are empty.
    EXPECT_EQ(result.added, 4);
    EXPECT_TRUE(result.notRemoved.isEmpty()) << addSummary(result).toStdString();
    EXPECT_FALSE(QFileInfo::exists(aPath));
    EXPECT_FALSE(QFileInfo::exists(bPath));
    EXPECT_FALSE(QFileInfo::exists(src.filePath(QStringLiteral("Move"))));
    EXPECT_TRUE(QFileInfo::exists(kept));

    const QList<CurDirEntry> root = listed(session->path());
    ASSERT_EQ(root.size(), 2);
    const QList<CurDirEntry> inside = listed(root[1]->path);
    ASSERT_EQ(inside.size(), 2);
    // Folders are listed before files, so Inner is inside[0] and a.bin is inside[1]. With the
    // originals gone, the contents are compared with the bytes kept in the test.
    EXPECT_EQ(readAndDecrypt(inside[1]->path, *session->key()), a);
    EXPECT_EQ(readAndDecrypt(listed(inside[0]->path)[0]->path, *session->key()), "b text");
}

// Creates an empty folder without a source, then tries names that cannot serve as one. The refused
// names must leave neither a directory nor a row, which the final check covers.
TEST_F(AddToVaultTest, ANewFolderStandsAfterTheLastItem) {
    const QString path = await(createVaultFolder(session, session->path(), QStringLiteral("Receipts")));
    const QList<CurDirEntry> items = listed(session->path());
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[1]->path, path);
    EXPECT_TRUE(items[1]->isDir);
    EXPECT_EQ(items[1]->info->fileType(), FileType::dir);
    EXPECT_EQ(items[1]->info->origPath(), QStringLiteral("Receipts"));
    // The item from SetUp() holds position 0, so the folder gets 1.
    EXPECT_EQ(storedInfo(items[1]->info->fileID)["inDirIdx"], 1);
    for (const QString& bad : {QStringLiteral(""), QStringLiteral("  "), QStringLiteral("a/b"), QStringLiteral("..")}) {
        try {
            await(createVaultFolder(session, session->path(), bad));
            // Reached only if no exception was thrown; the catch below then has nothing to check,
            // so the failure is recorded here.
            ADD_FAILURE() << "accepted " << bad.toStdString();
        } catch (const OmbrelError& e) {
            EXPECT_EQ(e.message(), S::add_folder_bad_name());
        }
    }
    expectNoPartialItems();
}

// A refusal can be asked for beforehand with addRefusal() and also comes as an exception from
// run(). Both must give the same text, so a caller that skips the question learns the same reason.
TEST(AddToVaultRefusal, VaultsThatCannotTakeFilesSayWhy) {
    QTemporaryDir tmp;
    const QString file = writeFile(tmp.filePath(QStringLiteral("a.txt")), "a");
    struct Case {
        const char* what;
        VaultKind kind;
        VaultAccess access;
        QString (*refusal)();
    };
    const Case cases[] = {
        {"legacy vault, not yet upgraded", VaultKind::legacy, VaultAccess::changes, &S::add_refused_upgrade},
        {"a vault only looked at", VaultKind::v3, VaultAccess::looksOnly, &S::add_refused_not_here},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a data directory named after it, so the two vaults do not share a
        // database.
        const QString dataDir = tmp.filePath(QString::fromUtf8(c.what));
        VaultBuilder builder(dataDir, kPassword, c.kind);
        const auto session =
            OpenVault::make(secureUtf8(kPassword), VaultHit{builder.name(), dataDir, builder.secrets(), {}, {}}, c.access);
        ASSERT_FALSE(await(session->open()).has_value());
        EXPECT_EQ(addRefusal(*session), c.refusal());
        AddToVault run;
        run.vault = session;
        run.intoFolder = session->path();
        run.sources = {file};
        try {
            await(run.run());
            ADD_FAILURE() << "added";
        } catch (const OmbrelError& e) {
            EXPECT_EQ(e.message(), c.refusal());
        }
        // The refusal has to come before any writing: the vault's folder, which started without
        // items, must still be empty.
        EXPECT_TRUE(QDir(session->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
        session->close();
    }
}

} // namespace
} // namespace ombrel::test
