// SPDX-License-Identifier: MIT
#include "accessible.h"
#include "as_nobody.h"
#include "credits_file.h"
#include "credits_frame.h"
#include "dialvane_app.h"
#include "file_size_limit.h"
#include "files.h"
#include "frm_about.h"
#include "picture_box.h"
#include "twips.h"
#include "working_directory.h"

using TestSupport::fileBytes;
using TestSupport::writeFileBytes;

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The file as it must be, written out here rather than taken from the writer.
const QByteArray CreditsBytes =
    "DIALVANE\r\n\r\n\r\n\r\n\r\nCODED BY\r\n\r\nQuennell\r\n\r\n\r\nJune-July 2000\r\n\r\n";

QString besideExecutable()
{
    // The About window looks here before it looks in the working folder. The path is in the test
    // program's own folder, which is why init and cleanup remove the file by name.
    return QDir(QCoreApplication::applicationDirPath()).filePath(Credits::FileName);
}

// Looked up by object name, as the boxes are below, so renaming a child of the form breaks these
// tests when they run, not when they are compiled.
QTimer *redrawTimer(QWidget *about)
{
    return about->findChild<QTimer *>(QStringLiteral("ReDrawTimer"));
}

PictureBox *box(QWidget *about, const char *name)
{
    return about->findChild<PictureBox *>(QLatin1String(name));
}

// A pixel that the text has coloured: the gradient has no red or green.
bool isText(QRgb pixel)
{
    return qRed(pixel) > 0 || qGreen(pixel) > 0;
}

// Columns holding text in the image, or an empty range (-1, -1).
std::pair<int, int> textColumns(const QImage &image)
{
    // -1 means that no text was found yet: the first hit sets left outright, since a minimum with
    // -1 would stay at -1. For right the maximum works from the start.
    int left = -1;
    int right = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (isText(image.pixel(x, y))) {
                left = left < 0 ? x : std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    return {left, right};
}

// What the window system has of the window once its pending repaint is
// done: the offscreen platform grabs a window from its backing store.
QImage onScreen(QWidget *window)
{
    // Delivers just the pending repaint, without running an event loop in which timers could fire
    // and change the window.
    QCoreApplication::sendPostedEvents(window, QEvent::UpdateRequest);
    // Converting to one fixed format lets two grabs be compared with ==.
    return window->screen()->grabWindow(window->winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

// The names in the folder, sorted, without "." and "..".
QStringList folderEntries(const QString &path)
{
    // System is the flag that lists a dangling link. Without it the list taken before the write in
    // the dangling link row would lack a name that the list taken afterwards has.
    return QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Runs read on a thread of its own; a read that blocks (a FIFO opened for
// reading waits for a writer) ends the whole suite with a clear message
// rather than hanging it.
Credits::ReadResult readWithin(const QString &path, int seconds)
{
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    auto result = std::make_shared<Credits::ReadResult>();
    // The mutex, the condition and the flag are captured by reference. That holds because this
    // function either joins the thread before it returns or ends the process through qFatal.
    std::thread reader([&, result] {
        *result = Credits::readFile(path);
        std::lock_guard<std::mutex> lock(mutex);
        finished = true;
        done.notify_one();
    });
    std::unique_lock<std::mutex> lock(mutex);
    // The condition is tested before the wait begins, so a reader that has already finished is not
    // missed, and a wake-up without a cause does not count as done.
    if (!done.wait_for(lock, std::chrono::seconds(seconds), [&] { return finished; }))
        qFatal("reading %s did not return within %d s", qPrintable(path), seconds);
    lock.unlock();
    reader.join();
    return *result;
}

// What stands at the credits file's name when the reader opens it.
enum class Entry { Fifo, LinkToFifo, LinkToDevZero, Directory, Socket, LinkToFile };
// The ways of closing the window.
enum class CloseBy { Button, Return, KeypadEnter, CloseBox, EndOfCredits };

} // namespace

// Lets the enums be used as column types in addColumn and QFETCH. The macro specialises a Qt
// template, so it has to stand at global scope, after the unnamed namespace has closed.
Q_DECLARE_METATYPE(Entry)
Q_DECLARE_METATYPE(CloseBy)

class TestAbout : public QObject
{
    Q_OBJECT

private slots:
    // QTest runs init before and cleanup after each test function, and for a function with a _data
    // table around each of its rows, so every row begins in a new folder with no program started.
    void init();
    void cleanup();

    void writerMakesTheTwelveLines();
    void writerReplacesALinkAndLeavesItsTarget_data();
    void writerReplacesALinkAndLeavesItsTarget();
    void writerKeepsTheOldFileWhenTheDiskIsFull();
    void reader_data();
    void reader();
    void readerKeepsTheFirst3000Lines();
    void readerStopsAtTheByteCap_data();
    void readerStopsAtTheByteCap();
    void readerOpensOnlyRegularFiles_data();
    void readerOpensOnlyRegularFiles();
    void startsInAFolderItCannotWrite();
    void aboutReadsBesideTheExecutableElseTheWorkingFolder();
    void withoutCreditsShowsTheGradientAndStillCloses();

    void gradientBands();
    void gradientFillsTheBackBuffer();
    void textColour_data();
    void textColour();

    void windowFollowsTheDesign();
    void accessibleNamesAndRoles_data();
    void accessibleNamesAndRoles();
    void creditsRiseCentredAndEndOnTheLastLine();
    void everyFrameIsTheGradientWithItsLinesAndIsOnScreen();
    void longLineDrawsOnlyWhatReachesThePanel();
    void longLineCrossesThePanelCutAtBothSides();
    void reopensFromTheStartAfterEveryClose_data();
    void reopensFromTheStartAfterEveryClose();

private:
    // One tick; false once the window has closed itself.
    bool tickOpen(frmAbout *about);
    // The program's windows, with frmMain loaded (which writes the credits).
    frmAbout *openAbout();

    // Declared before m_app so that, if cleanup has not reset them, the program is still destroyed
    // before its folder.
    std::unique_ptr<TestSupport::WorkingDirectory> m_dir;
    std::unique_ptr<DialvaneApp> m_app;
};

void TestAbout::init()
{
    m_dir = std::make_unique<TestSupport::WorkingDirectory>();
    QVERIFY(m_dir->isValid());
    // A file left here by an earlier run that broke off would be read in place of the one in the
    // working folder.
    QFile::remove(besideExecutable());
}

void TestAbout::cleanup()
{
    // The program goes first, while the folder it works in still exists.
    m_app.reset();
    QFile::remove(besideExecutable());
    m_dir.reset();
}

frmAbout *TestAbout::openAbout()
{
    // The program is started once for each test and then reused. A second call only shows the
    // window again, so a credits file that the test has removed in the meantime is not written
    // anew.
    if (!m_app) {
        m_app = std::make_unique<DialvaneApp>();
        m_app->start();
    }
    auto *about = qobject_cast<frmAbout *>(m_app->windows().show(WindowKey::About));
    if (about)
        redrawTimer(about)->stop(); // the test drives the ticks
    return about;
}

bool TestAbout::tickOpen(frmAbout *about)
{
    about->tick();
    // After the tick the pointer is only compared with the window now registered, not followed,
    // because the tick may have closed the window.
    return m_app->windows().window(WindowKey::About) == about;
}

void TestAbout::writerMakesTheTwelveLines()
{
    // An older, longer file is replaced, not added to.
    QVERIFY(writeFileBytes(Credits::FileName, QByteArray(500, 'x')));
    WriteCreditsFile();
    QCOMPARE(fileBytes(Credits::FileName), CreditsBytes);
    QVERIFY(fileBytes(Credits::FileName).endsWith("\r\n\r\n"));
    // A file that holds the credits already is left in place; one of the
    // same length that differs in a byte is replaced.
    const auto inode = [] {
        struct stat info = {};
        return ::stat(QFile::encodeName(Credits::FileName).constData(), &info) == 0 ? info.st_ino : ino_t(0);
    };
    // The bytes alone cannot tell a file that was left in place from a new one with the same
    // contents; the inode number can.
    const auto written = inode();
    WriteCreditsFile();
    QCOMPARE(fileBytes(Credits::FileName), CreditsBytes);
    QCOMPARE(inode(), written);
    QByteArray edited = CreditsBytes;
    edited[0] = 'd';
    QVERIFY(writeFileBytes(Credits::FileName, edited));
    WriteCreditsFile();
    QCOMPARE(fileBytes(Credits::FileName), CreditsBytes);

    const Credits::ReadResult read = Credits::readFile(Credits::FileName);
    QVERIFY(read.opened);
    // Twelve line ends make twelve lines, four with text and eight empty. Nothing is counted after
    // the last line end, so the last line is the empty one before it.
    QCOMPARE(read.lines.size(), 12);
    QCOMPARE(read.lines.first(), QStringLiteral("DIALVANE"));
    QCOMPARE(read.lines.last(), QString());

    // The start-up writes it before the main window is shown.
    QVERIFY(QFile::remove(Credits::FileName));
    DialvaneApp app;
    QWidget *main = app.start();
    QVERIFY(main && main->isVisible());
    QCOMPARE(fileBytes(Credits::FileName), CreditsBytes);
}

void TestAbout::writerReplacesALinkAndLeavesItsTarget_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("targetExists");
    QTest::newRow("link to the data file") << "PrevCallers.dat" << true;
    QTest::newRow("link to a file in another folder") << "other/profile" << true;
    QTest::newRow("dangling link") << "other/missing" << false;
}

void TestAbout::writerReplacesALinkAndLeavesItsTarget()
{
    QFETCH(QString, target);
    QFETCH(bool, targetExists);
    QVERIFY(QDir().mkdir(QStringLiteral("other")));
    // Two records' length, 830 bytes each, the second one blank. A write that went through the
    // link would change these bytes.
    const QByteArray calls = QByteArray(830, 'c') + QByteArray(830, ' ');
    if (targetExists)
        QVERIFY(writeFileBytes(target, calls));
    QVERIFY(QFile::link(target, Credits::FileName));
    // Taken with the link already there. The new file has the link's name, so an equal list
    // afterwards means that no temporary file stayed behind.
    const QStringList before = folderEntries(QStringLiteral("."));

    QVERIFY(Credits::writeFile(Credits::FileName));
    QVERIFY(!QFileInfo(Credits::FileName).isSymLink());
    QCOMPARE(fileBytes(Credits::FileName), CreditsBytes);
    if (targetExists)
        QCOMPARE(fileBytes(target), calls);
    else
        QVERIFY(!QFileInfo::exists(target));
    // Nothing is left beside it.
    QCOMPARE(folderEntries(QStringLiteral(".")), before);
    // The folder \"other\" ends up with one entry only in the row whose target is a file in it.
    // For the data file and for the dangling link it must still be empty.
    const bool elsewhere = target.startsWith(QLatin1String("other/"));
    QCOMPARE(folderEntries(QStringLiteral("other")),
             targetExists && elsewhere ? QStringList{QFileInfo(target).fileName()} : QStringList{});
}

void TestAbout::writerKeepsTheOldFileWhenTheDiskIsFull()
{
    const QByteArray old = "Old\r\ncredits\r\n";
    QVERIFY(writeFileBytes(Credits::FileName, old));
    const QStringList before = folderEntries(QStringLiteral("."));
    {
        // Room for half the file.
        TestSupport::FileSizeLimit limit(CreditsBytes.size() / 2);
        QVERIFY(limit.ok());
        // The credits are 62 bytes long, so the limit is 31 and the write fails part of the way
        // through, after some bytes have fitted.
        QVERIFY(!Credits::writeFile(Credits::FileName));
    }
    QCOMPARE(fileBytes(Credits::FileName), old);
    QCOMPARE(folderEntries(QStringLiteral(".")), before);

    // A directory of that name is not replaced either.
    QVERIFY(QFile::remove(Credits::FileName));
    QVERIFY(QDir().mkdir(Credits::FileName));
    QVERIFY(!Credits::writeFile(Credits::FileName));
    QVERIFY(QFileInfo(Credits::FileName).isDir());
    // The same list still serves, since the directory has the name that the old file had.
    QCOMPARE(folderEntries(QStringLiteral(".")), before);
}

void TestAbout::reader_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("CR LF ends each line") << QByteArray("one\r\ntwo\r\n") << QStringList{"one", "two"};
    QTest::newRow("CR alone ends a line") << QByteArray("one\rtwo\r") << QStringList{"one", "two"};
    QTest::newRow("last line without a line end") << QByteArray("one\r\ntwo") << QStringList{"one", "two"};
    QTest::newRow("empty file has no lines") << QByteArray() << QStringList{};
    QTest::newRow("a line end alone is one empty line") << QByteArray("\r\n") << QStringList{""};
    // The first CR ends \"a\". The second belongs to the LF after it, and that pair ends a line
    // with nothing in it.
    QTest::newRow("CR then CR LF is a line and an empty one") << QByteArray("a\r\r\n") << QStringList{"a", ""};
    QTest::newRow("LF alone is no line end") << QByteArray("a\nb\r\n") << QStringList{"a\nb"};
    // 0x80 tells the encodings apart: it is the euro sign in Windows-1252 but a control character
    // in Latin-1, while 0xE9 is the same letter in both.
    QTest::newRow("bytes are Windows-1252")
        << QByteArray("caf\xe9 \x80\r\n") << QStringList{QStringLiteral(u"caf\u00e9 \u20ac")};
}

void TestAbout::reader()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, lines);
    QVERIFY(writeFileBytes(Credits::FileName, bytes));
    const Credits::ReadResult read = Credits::readFile(Credits::FileName);
    // Being opened is checked apart from the lines, because the empty file gives no lines either
    // and yet must count as opened.
    QVERIFY(read.opened);
    QCOMPARE(read.lines, lines);
}

void TestAbout::readerKeepsTheFirst3000Lines()
{
    QByteArray bytes;
    for (int i = 1; i <= 3001; ++i)
        bytes += "line " + QByteArray::number(i) + "\r\n";
    // It goes beside the executable because openAbout starts the program, which writes its own
    // credits into the working folder.
    QVERIFY(writeFileBytes(besideExecutable(), bytes));
    frmAbout *about = openAbout();
    QVERIFY(about);
    QCOMPARE(about->CreditLineCount(), 3000);
    QCOMPARE(about->CreditLines().last(), QStringLiteral("line 3000"));
    about->tick();
    QVERIFY(about->isVisible());
}

void TestAbout::readerStopsAtTheByteCap_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("count");
    QTest::addColumn<qsizetype>("lastLength");
    QTest::newRow("one 5 MB line") << QByteArray(qsizetype(5) * 1024 * 1024, 'x') << 1 << Credits::MaxBytes;
    // 100 lines of 5000 characters: 52 whole lines fit, the 53rd is cut.
    QByteArray lines;
    for (int i = 0; i < 100; ++i)
        lines += QByteArray(5000, char('a' + i % 26)) + "\r\n";
    // Each line takes 5000 + 2 bytes, so 52 of them take 260104, and the 53rd gets what is left of
    // the cap. Both numbers have to be worked out again if MaxBytes changes.
    QTest::newRow("long lines past the cap") << lines << 53 << Credits::MaxBytes - qsizetype(52) * 5002;
    // Two bytes fewer leave room for the CR LF, so the cap falls right behind the line end, where
    // no cut or empty second line may appear.
    const QByteArray exact = QByteArray(Credits::MaxBytes - 2, 'y') + "\r\n";
    QTest::newRow("exactly the cap") << exact << 1 << Credits::MaxBytes - 2;
}

void TestAbout::readerStopsAtTheByteCap()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, count);
    QFETCH(qsizetype, lastLength);
    QVERIFY(writeFileBytes(Credits::FileName, bytes));
    const Credits::ReadResult read = Credits::readFile(Credits::FileName);
    QVERIFY(read.opened);
    QCOMPARE(read.lines.size(), count);
    QCOMPARE(read.lines.last().size(), lastLength);
    QCOMPARE(read.lines.first().left(3), QString::fromLatin1(bytes.left(3)));
}

void TestAbout::readerOpensOnlyRegularFiles_data()
{
    QTest::addColumn<Entry>("kind");
    QTest::newRow("FIFO") << Entry::Fifo;
    QTest::newRow("link to a FIFO") << Entry::LinkToFifo;
    QTest::newRow("link to /dev/zero") << Entry::LinkToDevZero;
    QTest::newRow("directory") << Entry::Directory;
    QTest::newRow("socket") << Entry::Socket;
    QTest::newRow("link to a regular file is read") << Entry::LinkToFile;
}

void TestAbout::readerOpensOnlyRegularFiles()
{
    QFETCH(Entry, kind);
    const QByteArray name = QFile::encodeName(Credits::FileName);
    // -1 means that this row has no socket. The others leave it so, and the close below is
    // skipped.
    int socketFd = -1;
    if (kind == Entry::Fifo) {
        QCOMPARE(::mkfifo(name.constData(), 0600), 0);
    } else if (kind == Entry::LinkToFifo) {
        QCOMPARE(::mkfifo("pipe", 0600), 0);
        QVERIFY(QFile::link(QStringLiteral("pipe"), Credits::FileName));
    } else if (kind == Entry::LinkToDevZero) {
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), Credits::FileName));
    } else if (kind == Entry::Directory) {
        QVERIFY(QDir().mkdir(Credits::FileName));
    } else if (kind == Entry::Socket) {
        socketFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        QVERIFY(socketFd >= 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The address was zeroed, and one byte less than the array is copied, so the path stays
        // terminated.
        std::strncpy(address.sun_path, name.constData(), sizeof address.sun_path - 1);
        // bind is what creates the socket's entry in the folder under the credits name.
        QCOMPARE(::bind(socketFd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    } else {
        QVERIFY(writeFileBytes(QStringLiteral("real.txt"), "Real\r\n"));
        QVERIFY(QFile::link(QStringLiteral("real.txt"), Credits::FileName));
    }

    const Credits::ReadResult read = readWithin(Credits::FileName, 10);
    // Closed before the checks, because a failing QVERIFY returns from the function at once.
    if (socketFd >= 0)
        ::close(socketFd);
    if (kind == Entry::LinkToFile) {
        QVERIFY(read.opened);
        QCOMPARE(read.lines, QStringList{"Real"});
    } else {
        QVERIFY(!read.opened);
        QVERIFY(read.lines.isEmpty());
    }
}

void TestAbout::startsInAFolderItCannotWrite()
{
    // Permission bits do not hold root back, so the checks below would prove nothing for it. Root
    // hands the test to checkAsNobody and leaves.
    if (geteuid() == 0) {
        TestSupport::checkAsNobody(this);
        return;
    }
    // Without the write bit no file can be created in the folder, while it can still be entered
    // and read.
    QVERIFY(QFile::setPermissions(m_dir->path(), QFile::ReadOwner | QFile::ExeOwner));
    DialvaneApp app;
    QWidget *main = app.start();
    QVERIFY(main && main->isVisible());
    QVERIFY(!QFile::exists(Credits::FileName));
    // Its About window finds no credits anywhere and shows the gradient alone.
    auto *about = qobject_cast<frmAbout *>(app.windows().show(WindowKey::About));
    QVERIFY(about && about->isVisible());
    QCOMPARE(about->CreditLineCount(), 0);
    // The folder's contents can only be removed once it is writable again.
    QVERIFY(QFile::setPermissions(m_dir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

void TestAbout::aboutReadsBesideTheExecutableElseTheWorkingFolder()
{
    QVERIFY(writeFileBytes(besideExecutable(), "Beside\r\nthe program\r\n"));
    frmAbout *about = openAbout();
    QVERIFY(about);
    // Both files exist by now, since starting the program wrote twelve lines into the working
    // folder. The two lines shown prove which file comes first.
    QCOMPARE(about->CreditLines(), (QStringList{"Beside", "the program"}));
    about->close();

    // Without one beside the program, the file this start wrote is shown.
    QVERIFY(QFile::remove(besideExecutable()));
    about = openAbout();
    QVERIFY(about);
    QCOMPARE(about->CreditLineCount(), 12);
    QCOMPARE(about->CreditLines().first(), QStringLiteral("DIALVANE"));
    about->close();

    // A FIFO beside the program is no credits file: it is passed over, unopened.
    QCOMPARE(::mkfifo(QFile::encodeName(besideExecutable()).constData(), 0600), 0);
    about = openAbout();
    QVERIFY(about);
    QCOMPARE(about->CreditLineCount(), 12);
}

void TestAbout::withoutCreditsShowsTheGradientAndStillCloses()
{
    // This first opening is there to start the program, which writes the credits. They are removed
    // once it runs, and the second opening does not start it again, so the file stays missing.
    frmAbout *about = openAbout();
    QVERIFY(about);
    about->close();
    QVERIFY(QFile::remove(Credits::FileName));

    about = openAbout();
    QVERIFY(about);
    QCOMPARE(about->CreditLineCount(), 0);
    // The usual credits close the window on their 520th tick. With no last line to reach the top,
    // 1000 ticks must leave it open, with the offset at 277 - 1000 = -723.
    for (int i = 0; i < 1000; ++i)
        about->tick();
    QVERIFY(about->isVisible());
    QCOMPARE(about->ScrollOffset(), box(about, "picBuffer")->scaleHeight() - 1000);
    QCOMPARE(textColumns(box(about, "picOut")->image()).first, -1);
    QCOMPARE(box(about, "picOut")->image().pixel(0, 0), qRgb(0, 0, 255));

    // The guard turns null when the window is deleted. That happens some time after the close,
    // once events are processed, hence the QTRY_VERIFY at the end.
    QPointer<frmAbout> guard(about);
    QTest::mouseClick(about->findChild<QPushButton *>(QStringLiteral("cmdClose")), Qt::LeftButton);
    QVERIFY(!m_app->windows().window(WindowKey::About));
    QTRY_VERIFY(guard.isNull());
}

void TestAbout::gradientBands()
{
    // The design's back buffer: 429 x 277 pixels inside its border, in twips.
    const std::vector<CreditsFrame::Band> bands = CreditsFrame::gradientBands(4155);
    // 4155 / 5 = 831 steps of five units, and one more band for the start. Blue falls by 1275 /
    // 4155 = 0.307 with each step.
    QCOMPARE(bands.size(), std::size_t(832));
    QCOMPARE(bands.front().top, 0);
    QCOMPARE(bands.front().blue, 255);
    QCOMPARE(bands[1].blue, 255); // 254.69 rounds up
    QCOMPARE(bands[2].blue, 254); // 254.39
    QCOMPARE(bands.back().top, 4155);
    QCOMPARE(bands.back().blue, 0);
    // Pixels: a band every 5 pixels, blue falling by 1275 / 100 = 12.75.
    const std::vector<CreditsFrame::Band> pixels = CreditsFrame::gradientBands(100);
    // 100 / 5 = 20 steps and the starting band. Twenty falls of 12.75 use up the 255 exactly, so
    // the last band has no blue at all.
    QCOMPARE(pixels.size(), std::size_t(21));
    QCOMPARE(pixels[1].blue, 242);  // 242.25
    QCOMPARE(pixels[2].blue, 230);  // 229.5 goes to the even neighbour
    QCOMPARE(pixels[10].blue, 128); // 127.5 goes to the even neighbour
    QCOMPARE(pixels.back().blue, 0);
}

void TestAbout::gradientFillsTheBackBuffer()
{
    PictureBox surface;
    surface.setGeometry(QRect(8, 24, 433, 281));
    // The border takes 2 pixels on each side, which leaves 429 x 277. At 15 twips to the pixel
    // that is 6435 x 4155.
    QCOMPARE(surface.scaleWidth(), 6435.0);
    QCOMPARE(surface.scaleHeight(), 4155.0);
    DrawGradient(&surface);
    const QImage image = surface.image();
    QCOMPARE(image.size(), QSize(429, 277));
    // The two edges and the middle show that the bands reach across the whole width.
    for (int x : {0, image.width() / 2, image.width() - 1}) {
        QCOMPARE(image.pixel(x, 0), qRgb(0, 0, 255));
        QVERIFY2(qBlue(image.pixel(x, image.height() - 1)) <= 1, qPrintable(QString::number(x)));
        // One more than blue can be, so the first row passes the comparison.
        int previous = 256;
        for (int y = 0; y < image.height(); ++y) {
            const QRgb pixel = image.pixel(x, y);
            QCOMPARE(qRed(pixel), 0);
            QCOMPARE(qGreen(pixel), 0);
            QVERIFY(qBlue(pixel) <= previous);
            previous = qBlue(pixel);
        }
    }
    // Half way down, blue is about half.
    QVERIFY(qAbs(qBlue(image.pixel(200, 138)) - 128) <= 2);
}

void TestAbout::textColour_data()
{
    QTest::addColumn<float>("y");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("low in the panel is white") << 300.0f << QColor(255, 255, 255);
    QTest::newRow("245 is white") << 245.0f << QColor(255, 255, 255);
    QTest::newRow("244 is limited to white") << 244.0f << QColor(255, 255, 255);
    QTest::newRow("235 is where red and green start to fall") << 235.0f << QColor(255, 255, 255);
    // The expected colours fit red and green = y x 255 / 235, and below 25 also blue = y x 255 /
    // 25, each rounded. Here 200 gives 217.02; in the row for 20 red and green are 21.7 and blue
    // is 204.
    QTest::newRow("200") << 200.0f << QColor(217, 217, 255);
    QTest::newRow("100") << 100.0f << QColor(109, 109, 255);
    QTest::newRow("25 keeps full blue") << 25.0f << QColor(27, 27, 255);
    QTest::newRow("20") << 20.0f << QColor(22, 22, 204);
    QTest::newRow("16") << 16.0f << QColor(17, 17, 163);
    QTest::newRow("15.5 is still coloured") << 15.5f << QColor(17, 17, 158);
    // The edge itself is already black, while 15.5 above still has colour, so the comparison with
    // 15 must be a strict one.
    QTest::newRow("15 is black") << 15.0f << QColor(0, 0, 0);
    QTest::newRow("above the top is black") << -20.0f << QColor(0, 0, 0);
}

void TestAbout::textColour()
{
    QFETCH(float, y);
    QFETCH(QColor, colour);
    QCOMPARE(CreditsFrame::textColour(y), colour);
}

void TestAbout::windowFollowsTheDesign()
{
    frmAbout *about = openAbout();
    QVERIFY(about);
    QCOMPARE(about->windowTitle(), QStringLiteral("About Dialvane"));
    QCOMPARE(about->size(), QSize(448, 339));
    // Equal limits mean that the user cannot resize the window.
    QCOMPARE(about->minimumSize(), about->maximumSize());
    const Qt::WindowFlags flags = about->windowFlags();
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));

    auto *close = about->findChild<QPushButton *>(QStringLiteral("cmdClose"));
    QVERIFY(close);
    QCOMPARE(close->text(), QStringLiteral("&Close"));
    QCOMPARE(close->geometry(), QRect(184, 312, 81, 25));
    // The three boxes have one size, so pictures can be copied between them pixel for pixel. Only
    // picOut is visible; the other two are surfaces to draw on.
    QCOMPARE(box(about, "picOut")->geometry(), QRect(8, 8, 433, 281));
    QVERIFY(box(about, "picOut")->isVisible());
    QCOMPARE(box(about, "picBuffer")->geometry(), QRect(8, 16, 433, 281));
    QVERIFY(box(about, "picBuffer")->isHidden());
    QCOMPARE(box(about, "picBackBuffer")->geometry(), QRect(8, 24, 433, 281));
    QVERIFY(box(about, "picBackBuffer")->isHidden());
    // family() gives the name that was asked for, so this also holds on a system that draws with
    // another font in its place.
    QCOMPARE(box(about, "picBuffer")->font().family(), QStringLiteral("Arial"));
    QVERIFY(box(about, "picBuffer")->font().bold());
    QCOMPARE(box(about, "picBuffer")->font().pointSizeF(), 12.0);
    QCOMPARE(box(about, "picOut")->font().pointSizeF(), 11.25);
    QCOMPARE(redrawTimer(about)->interval(), 5);

    // The scroll starts at the bottom of the inner area, in pixels.
    QCOMPARE(box(about, "picBuffer")->scaleMode(), PictureBox::ScaleMode::Pixels);
    QCOMPARE(box(about, "picBuffer")->scaleHeight(), 277.0);
    // 281 pixels less the border of 2 at the top and the bottom.
    QCOMPARE(about->ScrollOffset(), 277);
}

void TestAbout::accessibleNamesAndRoles_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QAccessible::Role>("role");
    QTest::addColumn<QString>("accessibleName");

    QTest::newRow("the window, a dialog named by its caption")
        << "frmAbout" << QAccessible::Dialog << "About Dialvane";
    // The credits are only pixels in the panel; its name carries their text.
    QTest::newRow("the panel, named by the credits")
        << "picOut" << QAccessible::StaticText << "DIALVANE\n\n\n\n\nCODED BY\n\nQuennell\n\n\nJune-July 2000\n";
    QTest::newRow("Close, without the access key's mark") << "cmdClose" << QAccessible::Button << "Close";
}

void TestAbout::accessibleNamesAndRoles()
{
    QFETCH(QString, name);
    QFETCH(QAccessible::Role, role);
    QFETCH(QString, accessibleName);

    frmAbout *window = openAbout();
    QVERIFY(window);
    const TestSupport::AccessibleFacts facts = TestSupport::accessibleFacts(window, name);
    QVERIFY(facts.found);
    QCOMPARE(facts.role, role);
    // For the panel, eleven line feeds join the twelve lines. The last of them stands before the
    // empty twelfth line, so the name ends with it.
    QCOMPARE(facts.name, accessibleName);
}

void TestAbout::creditsRiseCentredAndEndOnTheLastLine()
{
    frmAbout *about = openAbout();
    QVERIFY(about);
    QCOMPARE(about->CreditLineCount(), 12);
    PictureBox *out = box(about, "picOut");

    // The first frame, with line 1 18 pixels below the bottom edge, is the bare gradient.
    about->tick();
    QCOMPARE(textColumns(out->image()).first, -1);
    // A tick draws with the offset it finds and lowers it by one afterwards. The frame on view is
    // therefore that of 277, although the offset already reads 276.
    QCOMPARE(about->ScrollOffset(), 276);

    // "DIALVANE" alone in the panel, low enough to be white, is centred.
    while (about->ScrollOffset() > 277 - 18 - 30 && tickOpen(about))
        ;
    const auto [left, right] = textColumns(out->image());
    QVERIFY(left > 0);
    // The free space to the left and right may differ by two pixels, as glyphs do not fill their
    // advance width exactly.
    QVERIFY2(qAbs(left - (out->image().width() - 1 - right)) <= 2,
             qPrintable(QStringLiteral("%1..%2").arg(left).arg(right)));

    // The last line's top goes to -25 on the tick with ScrollOffset -241: still open.
    while (about->ScrollOffset() > -241 && tickOpen(about))
        ;
    QVERIFY(tickOpen(about));
    QVERIFY(about->isVisible());
    QCOMPARE(m_app->windows().window(WindowKey::About), about);
    QCOMPARE(about->ScrollOffset(), -242);

    QPointer<frmAbout> guard(about);
    about->tick();
    QVERIFY(!m_app->windows().window(WindowKey::About));
    // The closed window is not deleted until events are processed, so its timer can still be asked
    // here. A timer left running would go on ticking a closed window.
    QVERIFY(!redrawTimer(about)->isActive());
    QTRY_VERIFY(guard.isNull());
}

void TestAbout::everyFrameIsTheGradientWithItsLinesAndIsOnScreen()
{
    frmAbout *about = openAbout();
    QVERIFY(about);
    // The first grab is the reference for all later ones, so it has to wait until the window is on
    // view.
    QVERIFY(QTest::qWaitForWindowExposed(about));
    PictureBox *out = box(about, "picOut");
    PictureBox *back = box(about, "picBackBuffer");
    // contentsRect counts from the panel's own corner. Adding the panel's position gives window
    // coordinates, and the picture's corner lands at (10, 10).
    const QRect inner = out->contentsRect().translated(out->pos());
    const QImage firstPaint = onScreen(about);
    QCOMPARE(firstPaint.size(), about->size());

    // Each frame drawn from scratch: the whole gradient, then every line
    // shaped and drawn anew.
    PictureBox plain;
    // Size, scale and font are taken from picBuffer, so that text is measured and placed here just
    // as it is there.
    plain.setGeometry(box(about, "picBuffer")->geometry());
    plain.setScaleMode(PictureBox::ScaleMode::Pixels);
    plain.setFont(box(about, "picBuffer")->font());
    const QStringList lines = about->CreditLines();
    int frames = 0;
    for (;;) {
        // Read before the tick, which draws at this offset and then lowers it.
        const std::int32_t offset = about->ScrollOffset();
        if (!tickOpen(about))
            break;
        // The closing tick has left the loop before this, so the count covers the offsets from 277
        // down to -241: 277 + 241 + 1 = 519.
        ++frames;
        // Copying the whole gradient also wipes the text of the previous frame.
        QVERIFY(PictureBox::copyImage(plain, 0, 0, 429, 277, *back, 0, 0));
        for (int i = 1; i <= lines.size(); ++i) {
            const float y = CreditsFrame::lineTop(12, i, offset);
            plain.setForeColor(CreditsFrame::textColour(y));
            const QString &text = lines[i - 1];
            plain.drawText(QPointF(plain.scaleWidth() / 2 - plain.textWidth(text) / 2, y), text);
        }
        QVERIFY2(out->image() == plain.image(), qPrintable(QStringLiteral("offset %1").arg(offset)));

        // The panel shows the frame; the border, the button and the rest of
        // the window stay as the first paint left them.
        QImage expected = firstPaint;
        {
            // The inner block ends the painter before the image is compared.
            QPainter painter(&expected);
            // Source replaces the pixels instead of blending them with the first paint.
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.drawImage(inner.topLeft(), out->image());
        }
        QVERIFY2(onScreen(about) == expected, qPrintable(QStringLiteral("offset %1").arg(offset)));
    }
    // Every tick up to the one that closes the window.
    QCOMPARE(frames, 277 + 242);
}

void TestAbout::longLineDrawsOnlyWhatReachesThePanel()
{
    // Kerning pairs (AV, To, Wa) all along, so any slip in the positions shows.
    QString text;
    while (text.size() < 6000)
        text += QStringLiteral("AVATAR Wave To quick fox; ");
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(12);
    font.setBold(true);
    PictureBox whole;
    PictureBox part;
    for (PictureBox *panel : {&whole, &part}) {
        // At 15 twips to the pixel this is (8, 16) and 433 x 281, the place and size that
        // picBuffer has in the design.
        panel->setGeometry(Twips::toRect(120, 240, 6495, 4215));
        panel->setScaleMode(PictureBox::ScaleMode::Pixels);
        panel->setFont(font);
        panel->setBackColor(Qt::black);
        panel->setForeColor(Qt::white);
    }
    const double width = whole.textWidth(text);
    const double panelWidth = whole.scaleWidth();
    // Makes sure that the line is long enough for the cutting to matter.
    QVERIFY(width > 10 * panelWidth);

    const CreditsFrame::PreparedLine line = CreditsFrame::prepareLine(text, width, panelWidth, font, &part.image());
    // The width stays that of the whole line although only a part is drawn, because the centring
    // is worked out from it.
    QCOMPARE(line.width, width);
    // About three panel widths of text, not the whole line.
    QVERIFY2(line.drawn.size() < 300, qPrintable(QString::number(line.drawn.size())));
    // Above 0 means that the front was cut off, and -1 would mean that the piece is not from the
    // text. As the text repeats, this is the first match, not necessarily the place the piece was
    // taken from.
    QVERIFY(text.indexOf(line.drawn) > 0);

    // In the panel the part looks exactly as the whole line would.
    const double x = panelWidth / 2 - width / 2;
    whole.drawText(QPointF(x, 100), text);
    // x is where the whole line would begin, far to the left of the panel. The offset adds the
    // width of the front that was left out.
    part.drawText(QPointF(x + line.offset, 100), line.drawn);
    // Without this check two pictures with no text in them would pass as equal.
    QVERIFY(textColumns(whole.image()).first >= 0);
    QCOMPARE(part.image(), whole.image());

    // A line that fits is drawn whole, where it always was.
    const QString shortText = QStringLiteral("June-July 2000");
    const CreditsFrame::PreparedLine fits =
        CreditsFrame::prepareLine(shortText, whole.textWidth(shortText), panelWidth, font, &part.image());
    QCOMPARE(fits.drawn, shortText);
    QCOMPARE(fits.offset, 0.0);
}

void TestAbout::longLineCrossesThePanelCutAtBothSides()
{
    // A 5 MB line: only its first MaxBytes are read, so the line behind it is not.
    QVERIFY(writeFileBytes(besideExecutable(), QByteArray(qsizetype(5) * 1024 * 1024, 'W') + "\r\nend\r\n"));
    frmAbout *about = openAbout();
    QVERIFY(about);
    QCOMPARE(about->CreditLineCount(), 1);
    QCOMPARE(about->CreditLines().first().size(), Credits::MaxBytes);
    // Line 1 low in the panel (top at 277 - 100 = 177), white.
    while (about->ScrollOffset() > 277 - 18 - 100 && tickOpen(about))
        ;
    PictureBox *out = box(about, "picOut");
    const auto [left, right] = textColumns(out->image());
    // Text must reach both edges; a column or two may stay empty, as the outermost W can leave a
    // narrow gap.
    QVERIFY2(left >= 0 && left <= 1 && right >= out->image().width() - 2,
             qPrintable(QStringLiteral("%1..%2").arg(left).arg(right)));
    // It rises and ends like any line.
    for (int i = 0; i < 1000 && tickOpen(about); ++i)
        ;
    // The 1000 ticks only bound the loop, so a line that failed to end would fail here instead of
    // hanging the test.
    QVERIFY(!m_app->windows().window(WindowKey::About));
}

void TestAbout::reopensFromTheStartAfterEveryClose_data()
{
    QTest::addColumn<CloseBy>("how");
    QTest::newRow("Close button") << CloseBy::Button;
    QTest::newRow("Enter on the Close button") << CloseBy::Return;
    QTest::newRow("keypad Enter on the Close button") << CloseBy::KeypadEnter;
    QTest::newRow("close box") << CloseBy::CloseBox;
    QTest::newRow("end of the credits") << CloseBy::EndOfCredits;
}

void TestAbout::reopensFromTheStartAfterEveryClose()
{
    QFETCH(CloseBy, how);
    frmAbout *about = openAbout();
    QVERIFY(about);
    for (int i = 0; i < 40; ++i)
        about->tick();
    // The About command while the window is open neither reloads nor rewinds it.
    QCOMPARE(m_app->windows().show(WindowKey::About), about);
    // Forty ticks took one pixel each, and asking for the window again must leave the offset at
    // 237.
    QCOMPARE(about->ScrollOffset(), 277 - 40);

    QPointer<frmAbout> guard(about);
    if (how == CloseBy::Button) {
        QTest::mouseClick(about->findChild<QPushButton *>(QStringLiteral("cmdClose")), Qt::LeftButton);
    } else if (how == CloseBy::Return || how == CloseBy::KeypadEnter) {
        auto *close = about->findChild<QPushButton *>(QStringLiteral("cmdClose"));
        // Key events go by focus, and a widget has it only while its window is active.
        QVERIFY(QTest::qWaitForWindowActive(about));
        // The button must hold the focus without the test setting it, or Enter would not close the
        // window for a user who has just opened it.
        QCOMPARE(about->focusWidget(), close);
        if (how == CloseBy::Return)
            QTest::keyClick(close, Qt::Key_Return);
        else
            QTest::keyClick(close, Qt::Key_Enter, Qt::KeypadModifier);
    } else if (how == CloseBy::CloseBox) {
        // Closing through the window's handle takes the way of the title bar's close box, not that
        // of the form's own button.
        QVERIFY(about->windowHandle());
        about->windowHandle()->close();
    } else {
        for (int i = 0; i < 1000 && tickOpen(about); ++i)
            ;
    }
    // The window leaves the registry at once, while the object itself goes a little later. A new
    // one can be opened in between.
    QVERIFY(!m_app->windows().window(WindowKey::About));
    QTRY_VERIFY(guard.isNull());

    // Meanwhile the credits changed: the new window reads them afresh.
    QVERIFY(writeFileBytes(Credits::FileName, "Changed\r\n"));
    // Asks for the window directly, because openAbout would stop the timer and the last check
    // needs to find it running.
    frmAbout *again = qobject_cast<frmAbout *>(m_app->windows().show(WindowKey::About));
    QVERIFY(again);
    QCOMPARE(again->ScrollOffset(), 277);
    QCOMPARE(again->CreditLines(), QStringList{"Changed"});
    QVERIFY(redrawTimer(again)->isActive());
}

// The class with Q_OBJECT is defined in this source file, so the code that moc generates for it is
// included below, after the definition.
QTEST_MAIN(TestAbout)
#include "tst_about.moc"
