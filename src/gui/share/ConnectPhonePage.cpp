// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/share/ConnectPhonePage.h"

#include "core/Errors.h"
#include "core/app/S.h"
#include "core/platform/FirewallSettings.h"
#include "core/share/ShareChannel.h"
#include "core/share/ShareHost.h"
#include "core/share/ShareSession.h"
#include "core/share/VaultShareClient.h"
#include "gui/kit/Discard.h"
#include "gui/kit/Icons.h"
#include "gui/kit/Navigator.h"
#include "gui/kit/Theme.h"
#include "gui/kit/WindowBar.h"
#include "gui/share/QrCodeView.h"

#include <QDateTime>
#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSysInfo>
#include <QVBoxLayout>

namespace ombrel {

namespace {

// Upper end of the shown countdown; the lower end is 0, so 1,200 s left reads as 999 and a passed
// expiry as 0.
constexpr int kMaxShownSeconds = 999;

QLabel* label(const QString& text, const QString& name, const QString& style = {}) {
    auto* l = new QLabel(text);
    l->setObjectName(name);
    l->setWordWrap(true);
    l->setAlignment(Qt::AlignHCenter);
    if (!style.isEmpty()) l->setStyleSheet(style);
    return l;
}

QProgressBar* busy() {
    auto* bar = new QProgressBar;
    bar->setObjectName(QStringLiteral("shareProgress"));
    // An empty range makes Qt show a moving bar with no percentage.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setMaximumHeight(4);
    bar->setMaximumWidth(240);
    return bar;
}

QPushButton* button(const QString& text, const QString& name, const char* kind) {
    auto* b = new QPushButton(text);
    b->setObjectName(name);
    b->setProperty("kind", kind);
    return b;
}

// Whole seconds, cut towards zero: 1,999 ms gives 1. Once the expiry has passed by a second or
// more the result is negative, so the label's text is clamped while _secondsLeft is not.
int secondsUntil(const QDateTime& expiry) {
    return int(QDateTime::currentDateTimeUtc().msecsTo(expiry) / 1000);
}

} // namespace

ConnectPhonePage::ConnectPhonePage(ShareSession& share, QWidget* parent)
    : QWidget(parent), _share(&share), _content(new QVBoxLayout) {
    QVBoxLayout* layout = setUpPage(this, QStringLiteral("connectPhonePage"));
    QAbstractButton* back = backButton();
    connect(back, &QAbstractButton::clicked, this, &ConnectPhonePage::_close);
    layout->addWidget(
        windowBar(new AppBar(S::share_title(), back, QColor::fromRgba(Palette::surface))));

    // A column of at most 520 px in the middle, centred both ways.
    auto* content = new QWidget;
    auto* rows = new QVBoxLayout(content);
    rows->setContentsMargins(24, 16, 24, 24);
    auto* across = new QHBoxLayout;
    auto* middle = new QWidget;
    middle->setMaximumWidth(520);
    middle->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    middle->setLayout(_content);
    _content->setSpacing(14);
    across->addStretch(0);
    across->addWidget(middle, 1);
    across->addStretch(0);
    rows->addStretch(1);
    rows->addLayout(across);
    rows->addStretch(1);
    layout->addWidget(pageScroll(content), 1);

    _countdown.setInterval(1000);
    connect(&_countdown, &QTimer::timeout, this, &ConnectPhonePage::_tick);
    // A QCoro task starts at once and runs on after its handle is gone, so _start draws its first
    // stage right here; the layout and the timer have to be ready before it.
    auto run = _start();
}

ConnectPhonePage::~ConnectPhonePage() {
    // Goes up first: the page still exists while this body runs, so should closing the host wake a
    // run, the counter is what tells it that it is out of date.
    ++_run;
    _countdown.stop();
    if (_stage == Stage::connected) return; // the client belongs to the shared state now
    if (_host) _host->close();
    if (_client) {
        auto leaving = _client->bye();
    }
    // Ends the wait of a run that still needs the user's choice; that run holds its own reference
    // to the Confirm and returns without touching the page.
    if (_confirm) _confirm->result.fail(TimeoutError(QStringLiteral("screen closed")));
}

bool ConnectPhonePage::_suspectFirewall() const {
    // The clock is invalid until a code is shown, so a slow start of the host does not count
    // towards the limit.
    return _shownAt.isValid() && _shownAt.elapsed() >= firewallSuspectAfter.count();
}

// One run from invitation to connection. Each start takes a new number, and after a wait the run
// goes on only if the page still exists and _run still holds that number; otherwise it gives up
// what it obtained and leaves the members to the newer run.
QCoro::Task<void> ConnectPhonePage::_start() {
    QPointer<ConnectPhonePage> self(this);
    const quint64 run = ++_run;
    _countdown.stop();
    if (_host) _host->close();
    _host.reset();
    _client.reset();
    _confirm.reset();
    _chosen = _matched = false;
    _shownAt.invalidate();
    _stage = Stage::starting;
    redraw();
    const auto current = [&self, run] { return self && self->_run == run; };
    try {
        auto starting = ShareHost::start(QSysInfo::machineHostName());
        const std::shared_ptr<ShareHost> host = co_await starting;
        if (!current()) {
            // This host was never stored in _host, so neither the destructor nor a newer run would
            // close it.
            host->close();
            co_return;
        }
        _host = host;
        _shownAt.start();
        _stage = Stage::showingCode;
        _secondsLeft = secondsUntil(host->invite().expiresAt);
        _countdown.start();
        redraw();

        auto connecting = host->connected();
        const std::shared_ptr<ShareChannel> channel = co_await connecting;
        if (!current()) {
            channel->close();
            co_return;
        }
        _countdown.stop();
        const auto client = std::make_shared<VaultShareClient>(channel);
        const auto confirm = std::make_shared<Confirm>();
        _client = client;
        _confirm = confirm;
        _code = channel->code();
        _peerName = channel->peerName();
        _stage = Stage::waitingForAllow;
        redraw();

        // The outcome needs both the phone's answer and the user's comparison.
        std::exception_ptr refusal;
        // The phone's refusal is only kept here, because a handler may not contain co_await and
        // the user's answer is still to be waited for. The user may press a button before the
        // phone answers; that choice then waits in confirm->result.
        try {
            auto allowing = client->allowed();
            co_await allowing;
        } catch (...) {
            refusal = std::current_exception();
        }
        bool match = false;
        try {
            auto choosing = confirm->result.wait();
            match = co_await choosing;
        } catch (...) {
            co_return; // the screen was closed, and said goodbye
        }
        if (!current()) {
            auto leaving = client->bye();
            co_await leaving;
            co_return;
        }
        // A mismatch outranks a refusal: the page closes without an error text. _client is emptied
        // first so that the destructor does not say a second goodbye, and after _close only the
        // local client and task are used, as the page may be gone.
        if (!match) {
            _client.reset();
            auto leaving = client->bye();
            _close();
            co_await leaving;
            co_return;
        }
        // The codes match but the phone's answer failed: the handlers below turn a TimeoutError
        // into the expired stage and other standard exceptions into the failed one.
        if (refusal) std::rethrow_exception(refusal);
        // From here the session holds the connection. With _client empty, closing the page cannot
        // say goodbye on it.
        _client.reset();
        if (_share) _share->setClient(client);
        _stage = Stage::connected;
        redraw();
    } catch (const TimeoutError&) {
        if (!current()) co_return;
        _countdown.stop();
        _stage = Stage::expired;
        redraw();
    } catch (const std::exception& e) {
        if (!current()) co_return;
        _setFailed(errorText(e));
    }
}

void ConnectPhonePage::_setFailed(const QString& text) {
    _countdown.stop();
    if (_client) {
        auto leaving = _client->bye();
    }
    _client.reset();
    _errorText = text;
    _stage = Stage::failed;
    redraw();
}

// Runs once a second while the code is shown. The page is rebuilt only when the firewall suspicion
// changes, at about the 30th second by default; other ticks just change the label and leave the QR
// code in place.
void ConnectPhonePage::_tick() {
    if (!_host) return;
    _secondsLeft = secondsUntil(_host->invite().expiresAt);
    if (_stage != Stage::showingCode) return;
    if (_suspectFirewall() != _firewallShown) {
        redraw();
        return;
    }
    if (_expiresIn)
        _expiresIn->setText(S::share_expires_in(std::clamp(_secondsLeft, 0, kMaxShownSeconds)));
}

void ConnectPhonePage::_choose(bool match) {
    // Only the first choice of a run counts; redraw then takes both buttons away.
    if (!_confirm || _chosen) return;
    _chosen = true;
    _matched = match;
    redraw();
    // Comes last, because it lets _start go on, and that may close the page.
    _confirm->result.complete(match);
}

QWidget* ConnectPhonePage::_firewallWarning() {
    auto* box = new QFrame;
    box->setObjectName(QStringLiteral("shareFirewallBox"));
    // Selected by object name because a QLabel is a QFrame too: a plain QFrame rule would draw the
    // border around the text as well.
    box->setStyleSheet(
        QStringLiteral("QFrame#shareFirewallBox { border: 1px solid #F59E0B; border-radius: 12px;"
                       " background: rgba(245, 158, 11, 20); }"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(10);
    QLabel* text = label(S::share_firewall_blocked(), QStringLiteral("shareFirewallText"));
    text->setAlignment(Qt::AlignLeft);
    column->addWidget(text);
    if (!firewallTool().isEmpty()) {
        QPushButton* open =
            button(S::share_firewall_open(), QStringLiteral("shareFirewallOpen"), "outlined");
        connect(open, &QPushButton::clicked, this, [] { openFirewallSettings(); });
        column->addWidget(open, 0, Qt::AlignLeft);
    }
    return box;
}

// Rebuilds the whole column from _stage and the fields that go with it, so callers set those
// first.
void ConnectPhonePage::redraw() {
    while (QLayoutItem* item = _content->takeAt(0)) {
        // takeAt hands over the layout item but not its widget, so both are disposed of. redraw
        // can run inside the click of a button it removes, as it does from _choose, where a plain
        // delete would destroy the sender in mid-signal.
        discardWidget(item->widget());
        delete item;
    }
    // The old label was just discarded; _tick must find null here until a new one is made.
    _expiresIn = nullptr;
    _firewallShown = false;
    switch (_stage) {
    case Stage::starting:
        _content->addWidget(busy(), 0, Qt::AlignHCenter);
        break;
    case Stage::showingCode: {
        auto* qr = new QrCodeView(_host->invite().encode());
        qr->setObjectName(QStringLiteral("shareQr"));
        qr->setFixedSize(qr->sizeHint());
        _content->addWidget(qr, 0, Qt::AlignHCenter);
        _content->addWidget(label(S::share_scan_hint(), QStringLiteral("shareScanHint")));
        _expiresIn = label(S::share_expires_in(std::clamp(_secondsLeft, 0, kMaxShownSeconds)),
                           QStringLiteral("shareExpiresIn"));
        _expiresIn->setProperty("kind", "muted");
        _content->addWidget(_expiresIn);
        if (_suspectFirewall()) {
            _content->addWidget(_firewallWarning());
            _firewallShown = true;
        } else {
            QLabel* hint = label(S::share_firewall_hint(), QStringLiteral("shareFirewallHint"));
            hint->setProperty("kind", "muted");
            _content->addWidget(hint);
        }
        break;
    }
    case Stage::waitingForAllow: {
        _content->addWidget(label(S::share_check_code(), QStringLiteral("shareCheckCode")));
        _content->addWidget(
            label(_code, QStringLiteral("shareCode"),
                  QStringLiteral("font-size: 44px; font-weight: 700; letter-spacing: 4px;")));
        _content->addWidget(busy(), 0, Qt::AlignHCenter);
        QLabel* waiting =
            label(S::share_waiting_allow(_peerName), QStringLiteral("shareWaitingAllow"));
        waiting->setProperty("kind", "muted");
        _content->addWidget(waiting);
        // After the choice the buttons stay away while the phone's answer is awaited; a mismatch
        // adds no text, since the run then closes the page.
        if (!_chosen) {
            auto* row = new QWidget;
            auto* buttons = new QHBoxLayout(row);
            buttons->setContentsMargins(0, 0, 0, 0);
            QPushButton* differ =
                button(S::share_codes_differ(), QStringLiteral("shareCodesDiffer"), "outlined");
            QPushButton* match =
                button(S::share_codes_match(), QStringLiteral("shareCodesMatch"), "filled");
            connect(differ, &QPushButton::clicked, this, [this] { _choose(false); });
            connect(match, &QPushButton::clicked, this, [this] { _choose(true); });
            buttons->addStretch(1);
            buttons->addWidget(differ);
            buttons->addWidget(match);
            buttons->addStretch(1);
            _content->addWidget(row);
        } else if (_matched) {
            _content->addWidget(
                label(S::share_codes_confirmed(), QStringLiteral("shareCodeConfirmed")));
        }
        break;
    }
    case Stage::connected: {
        auto* check = new QLabel;
        check->setObjectName(QStringLiteral("shareConnectedIcon"));
        check->setPixmap(iconPixmap(IconKind::checkCircle, QColor::fromRgba(Palette::accent), 64,
                                    devicePixelRatioF()));
        _content->addWidget(check, 0, Qt::AlignHCenter);
        _content->addWidget(label(S::share_connected(_peerName), QStringLiteral("shareConnected")));
        QPushButton* done = button(S::share_done(), QStringLiteral("shareDone"), "filled");
        connect(done, &QPushButton::clicked, this, &ConnectPhonePage::_close);
        _content->addWidget(done, 0, Qt::AlignHCenter);
        break;
    }
    case Stage::expired:
    case Stage::failed: {
        if (_stage == Stage::expired) {
            _content->addWidget(label(S::share_expired(), QStringLiteral("shareExpired")));
            _content->addWidget(_firewallWarning());
            _firewallShown = true;
        } else {
            QLabel* error = label(_errorText, QStringLiteral("shareError"));
            error->setProperty("kind", "error");
            _content->addWidget(error);
        }
        QPushButton* again = button(S::share_try_again(), QStringLiteral("shareNewCode"), "filled");
        connect(again, &QPushButton::clicked, this, [this] { auto run = _start(); });
        _content->addWidget(again, 0, Qt::AlignHCenter);
        break;
    }
    }
}

void ConnectPhonePage::_close() {
    // Without a navigator around it the page is an ordinary widget and closes itself.
    if (Navigator* navigator = Navigator::of(this))
        navigator->pop(this);
    else
        close();
}

} // namespace ombrel
