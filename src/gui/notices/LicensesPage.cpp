// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/notices/LicensesPage.h"

#include "core/Errors.h"
#include "core/app/S.h"
#include "core/notices/LicenseRegistry.h"
#include "core/notices/ProgramLicense.h"
#include "gui/calc/CalcPage.h"
#include "gui/kit/Discard.h"
#include "gui/kit/Icons.h"
#include "gui/kit/Navigator.h"
#include "gui/kit/Theme.h"
#include "gui/kit/WindowBar.h"
#include "gui/notices/LicenseGroupPage.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QScrollArea>
#include <QVBoxLayout>

namespace ombrel {

namespace {

// A card: a name, a line under it, and an arrow; a tap opens what it names.
class LicenseCard : public QAbstractButton {
public:
    // The texts and the arrow are child labels in a layout on the button; paintEvent() draws only
    // the card behind them.
    LicenseCard(const QString& objectName, const QString& title, const QString& subtitle) {
        setObjectName(objectName);
        setCursor(Qt::PointingHandCursor);
        // The button's own text stays empty, so without this a screen reader would have no name
        // for the card.
        setAccessibleName(title);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(18, 14, 12, 14);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(3);
        auto* name = new QLabel(title);
        name->setObjectName(QStringLiteral("licenseCardName"));
        name->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: 600;"));
        auto* count = new QLabel(subtitle);
        count->setObjectName(QStringLiteral("licenseCardCount"));
        count->setProperty("kind", "muted");
        texts->addWidget(name);
        texts->addWidget(count);
        row->addLayout(texts, 1);
        auto* arrow = new QLabel;
        arrow->setPixmap(iconPixmap(IconKind::forward, QColor::fromRgba(Palette::muted), 22,
                                    devicePixelRatioF()));
        row->addWidget(arrow);
        // The labels cover much of the card; letting the mouse through makes presses and the
        // pointer's position count for the button itself.
        for (QLabel* label : {name, count, arrow})
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        QColor fill = QColor::fromRgba(Palette::raised);
        // Pressed is tested first, because a pressed card usually has the pointer over it as well
        // and would otherwise be drawn lighter.
        if (isDown())
            fill = fill.darker(115);
        else if (underMouse())
            fill = fill.lighter(120);
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(rect()), 14, 14);
    }
    // The fill depends on underMouse(), so entering and leaving must each ask for a repaint.
    // update() only schedules it; the colour is chosen when paintEvent() runs.
    void enterEvent(QEnterEvent* event) override {
        update();
        QAbstractButton::enterEvent(event);
    }
    void leaveEvent(QEvent* event) override {
        update();
        QAbstractButton::leaveEvent(event);
    }
};

// The label is made without a parent; the layout it is added to gives it one.
QLabel* centredLabel(const QString& text, const QString& objectName, const QString& style) {
    auto* label = new QLabel(text);
    label->setObjectName(objectName);
    label->setAlignment(Qt::AlignHCenter);
    label->setWordWrap(true);
    label->setStyleSheet(style);
    return label;
}

} // namespace

LicensesPage::LicensesPage(QWidget* parent)
    : QWidget(parent), _cards(new QVBoxLayout), _progress(new QProgressBar) {
    QVBoxLayout* layout = setUpPage(this, QStringLiteral("licensesPage"));
    QAbstractButton* back = backButton();
    connect(back, &QAbstractButton::clicked, this, &LicensesPage::_close);
    layout->addWidget(
        windowBar(new AppBar(S::calc_licenses(), back, QColor::fromRgba(Palette::surface))));

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 24, 20, 24);
    column->setSpacing(6);
    auto* icon = new QLabel;
    icon->setObjectName(QStringLiteral("licensesIcon"));
    icon->setPixmap(calculatorIcon(64, devicePixelRatioF()));
    column->addWidget(icon, 0, Qt::AlignHCenter);
    column->addSpacing(6);
    column->addWidget(centredLabel(S::calc_title(), QStringLiteral("licensesName"),
                                   QStringLiteral("font-size: 20px;")));
    column->addWidget(centredLabel(S::common_version(), QStringLiteral("licensesVersion"),
                                   QStringLiteral("font-size: 12px;")));
    column->addSpacing(10);
    QLabel* hint = centredLabel(S::licenses_hint(), QStringLiteral("licensesHint"), QString());
    hint->setProperty("kind", "muted");
    column->addWidget(hint);
    column->addSpacing(14);

    _progress->setObjectName(QStringLiteral("licensesProgress"));
    _progress->setRange(0, 0); // busy: the grouping reports no steps
    _progress->setTextVisible(false);
    column->addWidget(_progress);
    _cards->setSpacing(10);
    // Stays empty below the progress bar until _load() ends, then takes either the cards or the
    // error. The stretch after it keeps them at the top.
    column->addLayout(_cards);
    column->addStretch(1);
    layout->addWidget(pageScroll(content), 1);
    // Comes last because the coroutine starts running at once, up to its first wait, and uses
    // _progress and _cards. It goes on after the returned task is dropped, so the page appears
    // while the licences are still loading.
    _load();
}

// Waits in turn for the program's own licence, the registered entries and their grouping, then
// shows all cards together. The page can be destroyed during each wait, so self is checked after
// every co_await before a member is touched.
QCoro::Task<> LicensesPage::_load() {
    QPointer<LicensesPage> self(this);
    try {
        auto readingOwn = programLicense();
        // The result goes into a local first; awaiting straight into the member could write to a
        // page that no longer exists.
        LicenseGroup own = co_await readingOwn;
        if (!self) co_return;
        self->_programLicense = std::move(own);
        auto reading = LicenseRegistry::collect();
        LicenseEntries entries = co_await reading;
        if (!self) co_return;
        auto grouping = groupLicensesOnWorker(std::move(entries));
        std::vector<LicenseGroup> groups = co_await grouping;
        if (!self) co_return;
        self->_groups = std::move(groups);
        self->_showGroups();
    } catch (const std::exception& e) {
        // A failure in any of the three loading steps ends here. Even if the program's own licence
        // was already read, only the error is shown, since cards are made after the last step.
        // Without a page the error is dropped.
        if (self) self->_showError(errorText(e));
    }
}

void LicensesPage::_showGroups() {
    discardWidget(_progress);
    // Cleared so that the member does not keep pointing at a discarded widget.
    _progress = nullptr;
    auto* own = new LicenseCard(QStringLiteral("programLicenseCard"), _programLicense.name,
                                S::licenses_program_license());
    connect(own, &QAbstractButton::clicked, this, [this] { _openGroup(_programLicense); });
    _cards->addWidget(own);
    for (const LicenseGroup& group : _groups) {
        // The object name and the lookup below use the group's raw name; only the title goes
        // through shownFamilyName().
        auto* card = new LicenseCard(QStringLiteral("licenseCard_") + group.name,
                                     shownFamilyName(group.name),
                                     S::licenses_components(group.packages.size()));
        // The card keeps a copy of the name and finds the group in _groups when clicked, so it
        // holds neither a reference into the vector nor a second copy of the licence texts.
        connect(card, &QAbstractButton::clicked, this, [this, name = group.name] {
            for (const LicenseGroup& g : _groups)
                if (g.name == name) _openGroup(g);
        });
        _cards->addWidget(card);
    }
}

// Takes the place of the cards: the message goes into the same layout once the progress bar is
// gone, and wraps if it is long.
void LicensesPage::_showError(const QString& message) {
    discardWidget(_progress);
    _progress = nullptr;
    auto* error = new QLabel(message);
    error->setObjectName(QStringLiteral("licensesError"));
    error->setProperty("kind", "error");
    error->setWordWrap(true);
    _cards->addWidget(error);
}

// The new page takes the group by value and so does not depend on this page's data. It is created
// only if there is a navigator to receive it.
void LicensesPage::_openGroup(const LicenseGroup& group) {
    if (Navigator* navigator = Navigator::of(this)) navigator->push(new LicenseGroupPage(group));
}

// Also works while _load() is still waiting; should the page be destroyed by then, the coroutine
// stops at its next check of self.
void LicensesPage::_close() {
    if (Navigator* navigator = Navigator::of(this)) navigator->pop(this);
}

// Has to run before the licences page is opened from the calculator. The factory makes a new page
// on each call, and every page loads its groups afresh.
void installLicensesPage() {
    registerThirdPartyLicenses();
    CalcPage::setLicensesPageFactory([] { return new LicensesPage; });
}

} // namespace ombrel
