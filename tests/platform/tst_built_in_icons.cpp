/*
 * Checks a style that supplies the menu bar's overflow icon itself. The first test shows and draws
 * a whole window under that style and reads the process's memory map before and after, to prove
 * that no image-format plugin was loaded; the second compares the style's icon with the base
 * style's, pixel by pixel. Both build the style from the name that initTestCase saves before the
 * application's style is replaced. The order matters: a plugin once mapped normally stays mapped,
 * so the map test has to run before the one that draws the base style's icons.
 */
#include "built_in_icons.h"

#include <QApplication>
#include <QFile>
#include <QMainWindow>
#include <QMenuBar>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTest>
#include <QToolButton>

#include <memory>

namespace {

// The image-format plugins this process has loaded, from its own memory map.
QStringList loadedImagePlugins()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    // Returns a non-empty list on failure, so the callers' checks for an empty list fail rather
    // than pass without having looked.
    if (!maps.open(QIODevice::ReadOnly))
        return {QStringLiteral("(/proc/self/maps could not be read)")};
    QStringList plugins;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        if (line.contains("/imageformats/")) {
            // The columns before the path hold no slash, so the first slash starts the path. A
            // library is mapped in several segments, one line for each, hence the check for
            // duplicates.
            const QString path = QString::fromLocal8Bit(line.mid(line.indexOf('/')));
            if (!plugins.contains(path))
                plugins.append(path);
        }
    }
    return plugins;
}

} // namespace

class TestBuiltInIcons : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { m_styleName = QApplication::style()->name(); }
    // First, while nothing has asked the plugins yet.
    void menuBarLoadsNoImagePlugin();
    void extensionIconIsTheStylesOwn_data();
    void extensionIconIsTheStylesOwn();

private:
    // The application's own style, before the test puts ours in its place.
    QString m_styleName;
};

void TestBuiltInIcons::menuBarLoadsNoImagePlugin()
{
    // A plugin mapped before the window exists would make the last comparison say nothing about
    // the menu bar.
    QVERIFY(loadedImagePlugins().isEmpty());
    QApplication::setStyle(new BuiltInIconStyle(m_styleName));
    QMainWindow window;
    window.menuBar()->addMenu(QStringLiteral("&File"))->addAction(QStringLiteral("E&xit"));
    window.resize(200, 100);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The overflow button's icon, drawn at each of its sizes.
    auto *extension = window.menuBar()->findChild<QToolButton *>();
    QVERIFY(extension);
    QVERIFY(!extension->icon().isNull());
    for (const QSize &size : extension->icon().availableSizes())
        QVERIFY(!extension->icon().pixmap(size).isNull());
    QVERIFY(!window.grab().isNull());
    QCOMPARE(loadedImagePlugins(), QStringList());
}

void TestBuiltInIcons::extensionIconIsTheStylesOwn_data()
{
    QTest::addColumn<Qt::LayoutDirection>("direction");
    QTest::newRow("left to right") << Qt::LeftToRight;
    QTest::newRow("right to left") << Qt::RightToLeft;
}

void TestBuiltInIcons::extensionIconIsTheStylesOwn()
{
    QFETCH(Qt::LayoutDirection, direction);
    const std::unique_ptr<QStyle> base(QStyleFactory::create(m_styleName));
    QVERIFY(base);
    BuiltInIconStyle style(m_styleName);
    QStyleOption option;
    option.direction = direction;
    const QIcon theirs = base->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton, &option);
    const QIcon ours = style.standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton, &option);
    // Without this, a base icon with no sizes would leave the loop below nothing to compare.
    QVERIFY(!theirs.availableSizes().isEmpty());
    QCOMPARE(ours.availableSizes(), theirs.availableSizes());
    // Pixel for pixel, at every size the style has.
    for (const QSize &size : theirs.availableSizes())
        QCOMPARE(ours.pixmap(size).toImage(), theirs.pixmap(size).toImage());
}

QTEST_MAIN(TestBuiltInIcons)
#include "tst_built_in_icons.moc"
