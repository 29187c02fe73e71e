/*
 * Leads through three steps in one widget whose middle part is rebuilt whenever something changes.
 * showStep is where state becomes visible: Back and Continue change step_ and call it, and so do a
 * permission change and an answered prompt. Each step's builder returns a new widget, which
 * showStep puts into stepHolder_; the two permission steps share permissionButtons. On the last
 * step the forward button calls onFinish_ instead of moving on, whether or not anything was
 * granted.
 */
#include "ui/OnboardingView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/Binding.h"
#include "ui/PermissionHelpDialog.h"
#include "ui/Style.h"
#include "ui/Symbols.h"

namespace halterby::ui {

namespace {

// Hands the label back so that calls can be nested in the widget lists given to stack.
QLabel* centred(QLabel* label) {
    label->setAlignment(Qt::AlignHCenter);
    return label;
}

/// A status line: a coloured symbol and a word, side by side.
QWidget* statusRow(std::string_view symbolName, const QColor& color, const QString& text) {
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("stepStatus"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    // This stretch and the one after the word keep the pair in the middle of the row, however wide
    // it is.
    layout->addStretch();
    auto* icon = new QLabel;
    icon->setPixmap(symbol(symbolName, color).pixmap(18, 18));
    layout->addWidget(icon);
    auto* word = new QLabel(text);
    word->setObjectName(QStringLiteral("stepStatusText"));
    layout->addWidget(word);
    layout->addStretch();
    return row;
}

// Puts the widgets in a column, top to bottom. The layout makes them children of the new widget,
// which is returned without a parent, so the caller has only that one to place.
QWidget* stack(std::initializer_list<QWidget*> widgets) {
    auto* widget = new QWidget;
    widget->setFixedWidth(520);  // at most 520 wide, and wrapped lines need a width to wrap at
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    for (QWidget* each : widgets) layout->addWidget(each);
    // Centred in its row, the block gets its size hint, which knows nothing of wrapped lines.
    widget->setMinimumHeight(layout->totalHeightForWidth(520));
    return widget;
}

}  // namespace

OnboardingView::OnboardingView(UiContext& context, std::function<void()> onFinish, QWidget* parent)
    : QWidget(parent), context_(context), onFinish_(std::move(onFinish)) {
    setObjectName(QStringLiteral("onboarding"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(20);
    layout->addSpacing(24);
    // With the equal stretch after the step, this centres the block vertically and keeps the
    // navigation row at the bottom.
    layout->addStretch(1);
    auto* icon = new QLabel;
    icon->setPixmap(symbol("lock.circle.fill", colors::accent()).pixmap(80, 80));
    icon->setAlignment(Qt::AlignHCenter);
    layout->addWidget(icon);
    layout->addWidget(centred(label(QStringLiteral("Welcome to Halterby"), TextStyle::title, QFont::Bold)));
    // A layout of its own for the step lets showStep swap the content without touching the title
    // above or the buttons below.
    stepHolder_ = new QVBoxLayout;
    layout->addLayout(stepHolder_);
    layout->addStretch(1);

    auto* navigation = new QHBoxLayout;
    navigation->setContentsMargins(40, 0, 40, 24);
    back_ = new QPushButton(QStringLiteral("Back"));
    back_->setObjectName(QStringLiteral("back"));
    // No lower bound is checked here: showStep hides Back on step 0, so a click finds step_ at 1
    // or 2.
    connect(back_, &QPushButton::clicked, this, [this] {
        --step_;
        showStep();
    });
    forward_ = new QPushButton;
    forward_->setObjectName(QStringLiteral("forward"));
    makeProminent(forward_, colors::accent(), ControlSize::large);
    connect(forward_, &QPushButton::clicked, this, [this] {
        // Step 2 is the last, and returning here keeps step_ from going past it. Nothing is
        // touched after onFinish_, which may lead the owner to drop this view; MainWindow hides it
        // and schedules its deletion during this very call.
        if (step_ == 2) {
            if (onFinish_) onFinish_();
            return;
        }
        ++step_;
        showStep();
    });
    navigation->addWidget(back_);
    navigation->addStretch();
    navigation->addWidget(forward_);
    layout->addLayout(navigation);

    // Each step shows the permission as the service has it now, and again at each change.
    const auto refresh = [this](bool) { showStep(); };
    // The subscriptions come last because showStep uses stepHolder_, back_ and forward_. The first
    // step depends on them as well, as nothing else in the constructor calls showStep.
    follow(this, context_.appState.permissions.accessibilityGranted, refresh);
    follow(this, context_.appState.permissions.screenRecordingGranted, refresh);
}

void OnboardingView::showStep() {
    // The outcome of a prompt lasts only while its step stays. After a prompt on step 1 both
    // numbers are 1 and the text is kept through every rebuild; Continue makes step_ 2, which
    // differs from 1, so the text is cleared and is not there on going back.
    if (step_ != resultStep_) promptResult_.clear();
    resultStep_ = step_;
    if (content_ != nullptr) {
        // The call may come from "Prompt me" inside this very content, so deletion is left to the
        // event loop. Hiding it now keeps the old and new step from showing together.
        content_->hide();
        content_->deleteLater();
    }
    // The new content has no parent until it is added to stepHolder_ on the next line.
    content_ = step_ == 0 ? introduction() : step_ == 1 ? accessibilityStep() : screenRecordingStep();
    stepHolder_->addWidget(content_, 0, Qt::AlignHCenter);
    back_->setVisible(step_ >= 1);
    forward_->setText(step_ == 2 ? QStringLiteral("Finish") : QStringLiteral("Continue"));
}

QWidget* OnboardingView::introduction() {
    return stack({centred(label(QStringLiteral("Pin your cursor inside a window, region, or display."),
                                TextStyle::title3)),
                  centred(label(
                      QStringLiteral(
                          "Built for gamers and multi-monitor users who lose focus on "
                          "misclicks. The next two steps show what this session allows: holding the pointer, "
                          "and pictures of windows for the window picker."),
                      TextStyle::body, QFont::Normal, true))});
}

// Builds the button row for one permission and, if a prompt has been answered on this step, its
// outcome below. The state is read once, here: the buttons do not follow it themselves but are
// made anew by showStep when it changes.
QWidget* OnboardingView::permissionButtons(PermissionKind kind) {
    PermissionsService& permissions = context_.appState.permissions;
    const bool isAccessibility = kind == PermissionKind::accessibility;
    auto* buttons = new QWidget;
    auto* row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch();
    const bool granted =
        isAccessibility ? permissions.accessibilityGranted.get() : permissions.screenRecordingGranted.get();
    // In its row from the start: a button shown before it has a parent flashes up as a window.
    auto* prompt = new QPushButton(QStringLiteral("Prompt me"), buttons);
    prompt->setObjectName(QStringLiteral("promptMe"));
    makeProminent(prompt, colors::accent());
    // Where the session grants by what it is there is nobody to ask, and nothing to ask for
    // once granted. Screen Recording is never asked for: the desktop decides it by what it is.
    const bool asks = !granted && isAccessibility && permissions.canPromptForAccessibility();
    prompt->setVisible(asks);
    // Capturing the local reference `permissions` by reference is sound because it stands for the
    // service in context_, not for anything that ends with this method.
    connect(prompt, &QPushButton::clicked, this, [this, &permissions] {
        permissions.promptForAccessibility();
        const auto refusal = permissions.accessibilityRefusal();
        // The service is read again after the request, so the text tells its state at that point.
        // promptResult_ has to be set before showStep, which builds the line that shows it.
        promptResult_ = QString::fromStdString(promptOutcome(
            permissions.accessibilityGranted.get(), refusal ? std::optional(refusal->detail) : std::nullopt));
        showStep();
    });
    auto* open = new QPushButton(QStringLiteral("How to enable\u2026"));
    open->setObjectName(QStringLiteral("howToEnable"));
    // Told apart from the other step's by a screen reader; the prominent look only while
    // there is something to do.
    open->setAccessibleName(isAccessibility ? QStringLiteral("How to enable Accessibility")
                                            : QStringLiteral("How to enable Screen Recording"));
    // At most one visible button has the accent colour. Not granted and askable, it is "Prompt
    // me"; not granted with nobody to ask, as with Screen Recording, it is this one; once granted,
    // "Prompt me" is hidden and this one stays plain.
    if (!granted && !asks) {
        makeProminent(open, colors::accent());
    } else {
        giveRoom(open);
        // A plain button takes the height of the prominent one, so that the two match side by
        // side.
        open->setMinimumHeight(prompt->sizeHint().height());
    }
    // `kind` is copied, since the parameter is gone by the time of the click.
    connect(open, &QPushButton::clicked, this,
            [this, &permissions, kind] { showPermissionHelp(permissions, kind, this); });
    row->addWidget(prompt);
    row->addWidget(open);
    row->addStretch();
    // Adding the row to the column's layout gives it a new parent, so the caller gets a single
    // widget to place, with or without an outcome line.
    if (!promptResult_.isEmpty()) {
        auto* column = new QWidget;
        auto* stacked = new QVBoxLayout(column);
        stacked->setContentsMargins(0, 0, 0, 0);
        stacked->addWidget(buttons);
        QLabel* result = centred(label(promptResult_, TextStyle::caption, QFont::Normal, true));
        result->setObjectName(QStringLiteral("promptResult"));
        stacked->addWidget(result);
        return column;
    }
    return buttons;
}

// The purpose line depends on the session: a description from the service replaces the sentence
// about the X server that accessibilityPurpose would otherwise use. The caption at the end says
// what is left to do.
QWidget* OnboardingView::accessibilityStep() {
    const PermissionsService& permissions = context_.appState.permissions;
    const bool granted = permissions.accessibilityGranted;
    QWidget* buttons = permissionButtons(PermissionKind::accessibility);
    return stack(
        {centred(label(QStringLiteral("Accessibility"), TextStyle::title3, QFont::DemiBold)),
         centred(label(QString::fromStdString(accessibilityPurpose(permissions.pointerHoldingDescription())),
                       TextStyle::body, QFont::Normal, true)),
         granted ? statusRow("checkmark.seal.fill", colors::green, QStringLiteral("Granted"))
                 : statusRow("exclamationmark.triangle.fill", colors::orange, QStringLiteral("Not granted")),
         buttons,
         centred(label(accessibilityCaption(permissions), TextStyle::caption, QFont::Normal, true))});
}

// The order of the tests decides the text: a switched-off Shell extension comes first, even before
// the granted state, then granted, then any other refusal, and last the case where no refusal is
// given.
QString OnboardingView::accessibilityCaption(const PermissionsService& permissions) {
    // Under GNOME on Wayland there is one thing to switch on, and the user is told exactly how.
    if (const auto refusal = permissions.accessibilityRefusal();
        refusal && refusal->kind == AccessibilityRefusal::Kind::shellExtensionOff) {
        // The detail opens the sentence and is continued with a comma, so for this kind it has to
        // read as an instruction and carry no full stop.
        return QString::fromStdString(refusal->detail) + QStringLiteral(", then start Halterby again.");
    }
    if (permissions.accessibilityGranted)
        return QStringLiteral("Nothing to switch on: this session allows it.");
    if (const auto refusal = permissions.accessibilityRefusal()) {
        // Here the detail stands in mid-sentence: "no pointer barriers" gives "Not here: no
        // pointer barriers." followed by the hint at the help button.
        return QStringLiteral("Not here: ") + QString::fromStdString(refusal->detail) +
               QStringLiteral(". \u201cHow to enable\u2026\u201d says what to change.");
    }
    // Reached when the permission is missing and the service gives no refusal to quote.
    return QStringLiteral(
        "Not here: this session does not let Halterby hold the pointer. "
        "\u201cHow to enable\u2026\u201d says what to change.");
}

// A missing permission gets a neutral symbol and the word "Optional" here, where the Accessibility
// step warns in orange, because that one is presented as required. "Prompt me" stays hidden on
// this step, so the help button carries the accent until the permission is granted.
QWidget* OnboardingView::screenRecordingStep() {
    const bool granted = context_.appState.permissions.screenRecordingGranted;
    QWidget* buttons = permissionButtons(PermissionKind::screenRecording);
    return stack(
        {centred(label(QStringLiteral("Screen Recording (optional)"), TextStyle::title3, QFont::DemiBold)),
         centred(label(QStringLiteral("Only needed for live window thumbnails in the picker. Without it, "
                                      "you'll still see window titles and app icons."),
                       TextStyle::body, QFont::Normal, true)),
         granted ? statusRow("checkmark.seal.fill", colors::green, QStringLiteral("Granted"))
                 : statusRow("questionmark.circle", colors::secondary(), QStringLiteral("Optional")),
         buttons});
}

}  // namespace halterby::ui
