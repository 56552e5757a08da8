// SPDX-License-Identifier: MIT
// A plain Qt form, nothing of Dialvane's in it: a filled line edit, an
// empty one and an editable combo box with a prompt, each named by its
// label, and a Next button that turns a page as a record browser does (the
// focus to Company, the page announced where Qt has announcements). The screen-reader test tabs through it to show
// what Qt and Orca say of such controls by themselves.
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Plain form"));
    auto *form = new QFormLayout(&window);
    auto *company = new QLineEdit(QStringLiteral("Acme Hydraulics"));
    form->addRow(QStringLiteral("Company:"), company);
    form->addRow(QStringLiteral("Caller:"), new QLineEdit);
    auto *taker = new QComboBox;
    taker->setEditable(true);
    taker->addItems({QStringLiteral("Marwenna"), QStringLiteral("Tobias Ferrand")});
    taker->setEditText(QStringLiteral("(Select a name)"));
    form->addRow(QStringLiteral("Call taken by:"), taker);
    auto *next = new QPushButton(QStringLiteral("&Next"));
    form->addRow(next);
    QObject::connect(next, &QPushButton::clicked, company, [company] {
        company->setFocus(Qt::OtherFocusReason);
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
        QAccessibleAnnouncementEvent said(company->window(), QStringLiteral("Record 2 of 3, Acme Hydraulics"));
        said.setPoliteness(QAccessible::AnnouncementPoliteness::Polite);
        QAccessible::updateAccessibility(&said);
#endif
    });
    // The test comes back to Company with Shift+Tab, so its text is
    // selected as Qt selects a line edit's text on a Tab.
    form->itemAt(1, QFormLayout::FieldRole)->widget()->setFocus();
    window.show();
    return QApplication::exec();
}
