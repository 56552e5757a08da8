#include "accessible.h"
#include "as_nobody.h"
#include "credits_file.h"
#include "credits_frame.h"
#include "dialvane_app.h"
#include "frm_about.h"
#include "picture_box.h"
#include "working_directory.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <memory>

#include <unistd.h>

namespace {

// The file as it must be, written out here rather than taken from the writer.
const QByteArray CreditsBytes = "DIALVANE\r\n\r\n\r\n\r\n\r\nCODED BY\r\n\r\nQuennell\r\n\r\n\r\nJune-July 2000\r\n\r\n";
const QString AboutName = QStringLiteral("frmAbout");

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QString besideExecutable()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(Credits::FileName);
}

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

} // namespace

class TestAbout : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void writerMakesTheTwelveLines();
    void reader_data();
    void reader();
    void readerKeepsTheFirst3000Lines();
    void startsInAFolderItCannotWrite();
    void aboutReadsBesideTheExecutableElseTheWorkingFolder();
    void withoutCreditsShowsTheGradientAndStillCloses();

    void pictureBoxDrawsWhileHidden();
    void gradientBands();
    void gradientFillsTheBackBuffer();
    void textColour_data();
    void textColour();

    void windowFollowsTheDesign();
    void accessibleNamesAndRoles_data();
    void accessibleNamesAndRoles();
    void creditsRiseCentredAndEndOnTheLastLine();
    void reopensFromTheStartAfterEveryClose_data();
    void reopensFromTheStartAfterEveryClose();

private:
    // One tick; false once the window has closed itself.
    bool tickOpen(frmAbout *about);
    // The program's windows, with frmMain loaded (which writes the credits).
    frmAbout *openAbout();

    std::unique_ptr<TestSupport::WorkingDirectory> m_dir;
    std::unique_ptr<DialvaneApp> m_app;
};

void TestAbout::init()
{
    m_dir = std::make_unique<TestSupport::WorkingDirectory>();
    QVERIFY(m_dir->isValid());
    QFile::remove(besideExecutable());
}

void TestAbout::cleanup()
{
    m_app.reset();
    QFile::remove(besideExecutable());
    m_dir.reset();
}

frmAbout *TestAbout::openAbout()
{
    if (!m_app) {
        m_app = std::make_unique<DialvaneApp>();
        m_app->start();
    }
    auto *about = qobject_cast<frmAbout *>(m_app->windows().show(AboutName));
    if (about)
        redrawTimer(about)->stop(); // the test drives the ticks
    return about;
}

bool TestAbout::tickOpen(frmAbout *about)
{
    about->tick();
    return m_app->windows().window(AboutName) == about;
}

void TestAbout::writerMakesTheTwelveLines()
{
    // An older, longer file is replaced, not added to.
    QVERIFY(writeBytes(Credits::FileName, QByteArray(500, 'x')));
    WriteCreditsFile();
    QCOMPARE(readAll(Credits::FileName), CreditsBytes);
    QVERIFY(readAll(Credits::FileName).endsWith("\r\n\r\n"));
    WriteCreditsFile();
    QCOMPARE(readAll(Credits::FileName), CreditsBytes);

    const Credits::ReadResult read = Credits::readFile(Credits::FileName);
    QVERIFY(read.opened);
    QCOMPARE(read.lines.size(), 12);
    QCOMPARE(read.lines.first(), QStringLiteral("DIALVANE"));
    QCOMPARE(read.lines.last(), QString());

    // The start-up writes it before the main window is shown.
    QVERIFY(QFile::remove(Credits::FileName));
    DialvaneApp app;
    QWidget *main = app.start();
    QVERIFY(main && main->isVisible());
    QCOMPARE(readAll(Credits::FileName), CreditsBytes);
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
    QTest::newRow("CR then CR LF is a line and an empty one") << QByteArray("a\r\r\n") << QStringList{"a", ""};
    QTest::newRow("LF alone is no line end") << QByteArray("a\nb\r\n") << QStringList{"a\nb"};
    QTest::newRow("bytes are Windows-1252") << QByteArray("caf\xe9 \x80\r\n") << QStringList{u"caf\u00e9 \u20ac"_qs};
}

void TestAbout::reader()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, lines);
    QVERIFY(writeBytes(Credits::FileName, bytes));
    const Credits::ReadResult read = Credits::readFile(Credits::FileName);
    QVERIFY(read.opened);
    QCOMPARE(read.lines, lines);
}

void TestAbout::readerKeepsTheFirst3000Lines()
{
    QByteArray bytes;
    for (int i = 1; i <= 3001; ++i)
        bytes += "line " + QByteArray::number(i) + "\r\n";
    QVERIFY(writeBytes(besideExecutable(), bytes));
    frmAbout *about = openAbout();
    QVERIFY(about);
    QCOMPARE(about->CreditLineCount(), 3000);
    QCOMPARE(about->CreditLines().last(), QStringLiteral("line 3000"));
    about->tick();
    QVERIFY(about->isVisible());
}

void TestAbout::startsInAFolderItCannotWrite()
{
    if (geteuid() == 0) {
        TestSupport::checkAsNobody(this);
        return;
    }
    QVERIFY(QFile::setPermissions(m_dir->path(), QFile::ReadOwner | QFile::ExeOwner));
    DialvaneApp app;
    QWidget *main = app.start();
    QVERIFY(main && main->isVisible());
    QVERIFY(!QFile::exists(Credits::FileName));
    // Its About window finds no credits anywhere and shows the gradient alone.
    auto *about = qobject_cast<frmAbout *>(app.windows().show(AboutName));
    QVERIFY(about && about->isVisible());
    QCOMPARE(about->CreditLineCount(), 0);
    QVERIFY(QFile::setPermissions(m_dir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

void TestAbout::aboutReadsBesideTheExecutableElseTheWorkingFolder()
{
    QVERIFY(writeBytes(besideExecutable(), "Beside\r\nthe program\r\n"));
    frmAbout *about = openAbout();
    QVERIFY(about);
    QCOMPARE(about->CreditLines(), (QStringList{"Beside", "the program"}));
    about->close();

    // Without one beside the program, the file this start wrote is shown.
    QVERIFY(QFile::remove(besideExecutable()));
    about = openAbout();
    QVERIFY(about);
    QCOMPARE(about->CreditLineCount(), 12);
    QCOMPARE(about->CreditLines().first(), QStringLiteral("DIALVANE"));
}

void TestAbout::withoutCreditsShowsTheGradientAndStillCloses()
{
    frmAbout *about = openAbout();
    QVERIFY(about);
    about->close();
    QVERIFY(QFile::remove(Credits::FileName));

    about = openAbout();
    QVERIFY(about);
    QCOMPARE(about->CreditLineCount(), 0);
    for (int i = 0; i < 1000; ++i)
        about->tick();
    QVERIFY(about->isVisible());
    QCOMPARE(about->ScrollOffset(), box(about, "picBuffer")->scaleHeight() - 1000);
    QCOMPARE(textColumns(box(about, "picOut")->image()).first, -1);
    QCOMPARE(box(about, "picOut")->image().pixel(0, 0), qRgb(0, 0, 255));

    QPointer<frmAbout> guard(about);
    QTest::mouseClick(about->findChild<QPushButton *>(QStringLiteral("cmdClose")), Qt::LeftButton);
    QVERIFY(!m_app->windows().window(AboutName));
    QTRY_VERIFY(guard.isNull());
}

void TestAbout::pictureBoxDrawsWhileHidden()
{
    PictureBox source;
    source.setGeometry(0, 0, 24, 14); // 20 x 10 inside the border
    source.hide();
    source.setScaleMode(PictureBox::ScaleMode::Pixels);
    QCOMPARE(source.scaleWidth(), 20.0);
    QCOMPARE(source.scaleHeight(), 10.0);
    source.setBackColor(Qt::black);
    // Both corners are filled: (2, 3)-(2, 3) is one pixel.
    source.fillRect(2, 3, 2, 3, Qt::red);
    QCOMPARE(source.image().pixel(2, 3), qRgb(255, 0, 0));
    QCOMPARE(source.image().pixel(3, 3), qRgb(0, 0, 0));
    QCOMPARE(source.image().pixel(2, 4), qRgb(0, 0, 0));
    // In twips 15 units make a pixel; 22.5 twips (1.5 pixels) rounds to the even 2.
    source.setScaleMode(PictureBox::ScaleMode::Twips);
    QCOMPARE(source.scaleWidth(), 300.0);
    source.fillRect(90, 0, 22.5, 15, Qt::green);
    for (int x = 0; x < 20; ++x)
        QCOMPARE(source.image().pixel(x, 0) == qRgb(0, 255, 0), x >= 2 && x <= 6);

    PictureBox target;
    target.setGeometry(0, 0, 24, 14);
    target.setBackColor(Qt::white);
    QVERIFY(PictureBox::copyImage(target, 0, 0, 10, 5, source, 0, 0));
    QCOMPARE(target.image().pixel(2, 3), qRgb(255, 0, 0));
    QCOMPARE(target.image().pixel(9, 4), qRgb(0, 0, 0));
    QCOMPARE(target.image().pixel(10, 4), qRgb(255, 255, 255));
    QCOMPARE(target.image().pixel(9, 5), qRgb(255, 255, 255));
}

void TestAbout::gradientBands()
{
    // The design's back buffer: 429 x 277 pixels inside its border, in twips.
    const std::vector<CreditsFrame::Band> bands = CreditsFrame::gradientBands(4155);
    QCOMPARE(bands.size(), std::size_t(832));
    QCOMPARE(bands.front().top, 0);
    QCOMPARE(bands.front().blue, 255);
    QCOMPARE(bands[1].blue, 255); // 254.69 rounds up
    QCOMPARE(bands[2].blue, 254); // 254.39
    QCOMPARE(bands.back().top, 4155);
    QCOMPARE(bands.back().blue, 0);
    // Pixels: a band every 5 pixels, blue falling by 1275 / 100 = 12.75.
    const std::vector<CreditsFrame::Band> pixels = CreditsFrame::gradientBands(100);
    QCOMPARE(pixels.size(), std::size_t(21));
    QCOMPARE(pixels[1].blue, 242); // 242.25
    QCOMPARE(pixels[2].blue, 230); // 229.5 goes to the even neighbour
    QCOMPARE(pixels[10].blue, 128); // 127.5 goes to the even neighbour
    QCOMPARE(pixels.back().blue, 0);
}

void TestAbout::gradientFillsTheBackBuffer()
{
    PictureBox surface;
    surface.setGeometry(QRect(8, 24, 433, 281));
    QCOMPARE(surface.scaleWidth(), 6435.0);
    QCOMPARE(surface.scaleHeight(), 4155.0);
    DrawGradient(&surface);
    const QImage image = surface.image();
    QCOMPARE(image.size(), QSize(429, 277));
    for (int x : {0, image.width() / 2, image.width() - 1}) {
        QCOMPARE(image.pixel(x, 0), qRgb(0, 0, 255));
        QVERIFY2(qBlue(image.pixel(x, image.height() - 1)) <= 1, qPrintable(QString::number(x)));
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
    QTest::newRow("200") << 200.0f << QColor(217, 217, 255);
    QTest::newRow("100") << 100.0f << QColor(109, 109, 255);
    QTest::newRow("25 keeps full blue") << 25.0f << QColor(27, 27, 255);
    QTest::newRow("20") << 20.0f << QColor(22, 22, 204);
    QTest::newRow("16") << 16.0f << QColor(17, 17, 163);
    QTest::newRow("15.5 is still coloured") << 15.5f << QColor(17, 17, 158);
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
    QCOMPARE(about->minimumSize(), about->maximumSize());
    const Qt::WindowFlags flags = about->windowFlags();
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));

    auto *close = about->findChild<QPushButton *>(QStringLiteral("cmdClose"));
    QVERIFY(close);
    QCOMPARE(close->text(), QStringLiteral("&Close"));
    QCOMPARE(close->geometry(), QRect(184, 312, 81, 25));
    QCOMPARE(box(about, "picOut")->geometry(), QRect(8, 8, 433, 281));
    QVERIFY(box(about, "picOut")->isVisible());
    QCOMPARE(box(about, "picBuffer")->geometry(), QRect(8, 16, 433, 281));
    QVERIFY(box(about, "picBuffer")->isHidden());
    QCOMPARE(box(about, "picBackBuffer")->geometry(), QRect(8, 24, 433, 281));
    QVERIFY(box(about, "picBackBuffer")->isHidden());
    QCOMPARE(box(about, "picBuffer")->font().family(), QStringLiteral("Arial"));
    QVERIFY(box(about, "picBuffer")->font().bold());
    QCOMPARE(box(about, "picBuffer")->font().pointSizeF(), 12.0);
    QCOMPARE(box(about, "picOut")->font().pointSizeF(), 11.25);
    QCOMPARE(redrawTimer(about)->interval(), 5);

    // The scroll starts at the bottom of the inner area, in pixels.
    QCOMPARE(box(about, "picBuffer")->scaleMode(), PictureBox::ScaleMode::Pixels);
    QCOMPARE(box(about, "picBuffer")->scaleHeight(), 277.0);
    QCOMPARE(about->ScrollOffset(), 277);
}

void TestAbout::accessibleNamesAndRoles_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QAccessible::Role>("role");
    QTest::addColumn<QString>("accessibleName");

    QTest::newRow("the window, a dialog named by its caption") << "frmAbout" << QAccessible::Dialog
                                                                << "About Dialvane";
    // The credits are only pixels in the panel; its name carries their text.
    QTest::newRow("the panel, named by the credits")
        << "picOut" << QAccessible::StaticText
        << "DIALVANE\n\n\n\n\nCODED BY\n\nQuennell\n\n\nJune-July 2000\n";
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
    QCOMPARE(about->ScrollOffset(), 276);

    // "DIALVANE" alone in the panel, low enough to be white, is centred.
    while (about->ScrollOffset() > 277 - 18 - 30 && tickOpen(about))
        ;
    const auto [left, right] = textColumns(out->image());
    QVERIFY(left > 0);
    QVERIFY2(qAbs(left - (out->image().width() - 1 - right)) <= 2,
             qPrintable(QStringLiteral("%1..%2").arg(left).arg(right)));

    // The last line's top goes to -25 on the tick with ScrollOffset -241: still open.
    while (about->ScrollOffset() > -241 && tickOpen(about))
        ;
    QVERIFY(tickOpen(about));
    QVERIFY(about->isVisible());
    QCOMPARE(m_app->windows().window(AboutName), about);
    QCOMPARE(about->ScrollOffset(), -242);

    QPointer<frmAbout> guard(about);
    about->tick();
    QVERIFY(!m_app->windows().window(AboutName));
    QVERIFY(!redrawTimer(about)->isActive());
    QTRY_VERIFY(guard.isNull());
}

void TestAbout::reopensFromTheStartAfterEveryClose_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Close button") << "button";
    QTest::newRow("close box") << "close box";
    QTest::newRow("end of the credits") << "end";
}

void TestAbout::reopensFromTheStartAfterEveryClose()
{
    QFETCH(QString, how);
    frmAbout *about = openAbout();
    QVERIFY(about);
    for (int i = 0; i < 40; ++i)
        about->tick();
    // The About command while the window is open neither reloads nor rewinds it.
    QCOMPARE(m_app->windows().show(AboutName), about);
    QCOMPARE(about->ScrollOffset(), 277 - 40);

    QPointer<frmAbout> guard(about);
    if (how == QLatin1String("button")) {
        QTest::mouseClick(about->findChild<QPushButton *>(QStringLiteral("cmdClose")), Qt::LeftButton);
    } else if (how == QLatin1String("close box")) {
        QVERIFY(about->windowHandle());
        about->windowHandle()->close();
    } else {
        for (int i = 0; i < 1000 && tickOpen(about); ++i)
            ;
    }
    QVERIFY(!m_app->windows().window(AboutName));
    QTRY_VERIFY(guard.isNull());

    // Meanwhile the credits changed: the new window reads them afresh.
    QVERIFY(writeBytes(Credits::FileName, "Changed\r\n"));
    frmAbout *again = qobject_cast<frmAbout *>(m_app->windows().show(AboutName));
    QVERIFY(again);
    QCOMPARE(again->ScrollOffset(), 277);
    QCOMPARE(again->CreditLines(), QStringList{"Changed"});
    QVERIFY(redrawTimer(again)->isActive());
}

QTEST_MAIN(TestAbout)
#include "tst_about.moc"
