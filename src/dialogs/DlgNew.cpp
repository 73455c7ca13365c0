#include "dialogs/DlgNew.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRegularExpressionValidator>
#include <QTimerEvent>

#include <algorithm>
#include <cstdint>

#include "dialogs/DialogControls.h"
#include "dialogs/NewBoxWorker.h"
#include "dialogs/StoragePath.h"
#include "engine/SafeBoxCatalogue.h"
#include "platform/FileSystem.h"
#include "platform/MessageBoxSeam.h"
#include "skin/FadeLabel.h"
#include "skin/FileChoosers.h"
#include "skin/HoverButton.h"
#include "skin/SkinImages.h"

namespace {

// Sizes in MB: both bounds are refused.
constexpr uint64_t kSizeAboveMB = 8;
constexpr uint64_t kSizeBelowMB = 10240;
constexpr uint64_t kMBPerGB = 1024;

const QString kStatusEmpty = QStringLiteral("创建信息: ");
constexpr int kStatusFade = 100;
const QColor kStatusText(60, 60, 60);
const QColor kProgressChunk(0, 153, 51);

// The C library's decimal conversion on a field that holds digits only: the leading digits, 0
// for none. It stops growing instead of wrapping, so that a huge number is refused rather than
// read as a small one.
uint64_t LeadingNumber(const QString& text) {
    constexpr uint64_t kCeiling = UINT32_MAX;
    uint64_t number = 0;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9') break;
        number = std::min(number * 10 + (c.unicode() - u'0'), kCeiling);
    }
    return number;
}

}  // namespace

CDlgNew::CDlgNew(QWidget* owner)
    : CSkinDialog(owner, QSize(kWidth, kHeight), skin::kDialogTitle, skin::kNewBody) {
    setWindowTitle(QString::fromStdU16String(kProductTitle));
    AddCloseButton(QRect(426, 2, 22, 14));

    // Created in tab order.
    name_ = Control(new QLineEdit(this), kIdName, QRect(112, 99, 100, 21));
    size_ = Control(new QLineEdit(this), kIdSize, QRect(296, 99, 60, 21));
    size_->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), size_));
    unit_ = Control(new QComboBox(this), kIdUnit, QRect(360, 99, 55, 21));
    path_ = Control(new QLineEdit(this), kIdPath, QRect(112, 124, 244, 21));
    browse_ = ImageButton(this, kIdBrowse, skin::kButtonBrowse, QStringLiteral("浏览..."),
                          QRect(360, 124, 55, 21));
    drive_ = Control(new QComboBox(this), kIdDrive, QRect(112, 149, 100, 21));
    description_ = Control(new QPlainTextEdit(this), kIdDescription, QRect(112, 174, 303, 38));
    description_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    description_->setTabChangesFocus(true);
    password_ = Control(new QLineEdit(this), kIdPassword, QRect(112, 240, 244, 21));
    password_->setEchoMode(QLineEdit::Password);
    confirm_ = Control(new QLineEdit(this), kIdConfirm, QRect(112, 265, 244, 21));
    confirm_->setEchoMode(QLineEdit::Password);
    progress_ = Control(new QProgressBar(this), kIdProgress, QRect(20, 305, 410, 16));
    status_ = Control(new CFadeLabel(this), kIdStatus, QRect(20, 323, 410, 15));
    create_ = ImageButton(this, kIdCreateButton, skin::kButtonOk, QStringLiteral("确定"),
                          QRect(122, 355, 75, 25));
    cancel_ = ImageButton(this, kIdCancelButton, skin::kButtonCancel, QStringLiteral("取消"),
                          QRect(250, 355, 75, 25));

    progress_->setRange(0, 100);
    // A Windows bar starts at its minimum; Qt's shows "no progress" (-1), which the creep skips.
    progress_->setValue(0);
    progress_->setTextVisible(false);
    QPalette colours = progress_->palette();
    colours.setColor(QPalette::Highlight, kProgressChunk);
    progress_->setPalette(colours);
    SetFormatProgressBar(progress_);

    status_->SetColours(Qt::white, kStatusText, Qt::black);
    status_->SetFrame(false);
    status_->SetShadow(true);
    status_->SetAlignment(Qt::AlignLeft);
    SetStatus(kStatusEmpty);

    size_->setText(QStringLiteral("200"));
    unit_->addItems({QStringLiteral("M"), QStringLiteral("G")});
    unit_->setCurrentIndex(0);

    path_->setText(WithOneBackslash(QString::fromStdU16String(g_catalogue.DefaultDataPath())));

    FillDriveList(drive_);

    connect(name_, &QLineEdit::textChanged, this, &CDlgNew::OnNameChanged);
    connect(browse_, &CHoverButton::clicked, this, &CDlgNew::OnBrowse);
    connect(create_, &CHoverButton::clicked, this, &CDlgNew::OnCreate);
    connect(cancel_, &CHoverButton::clicked, this, &CDlgNew::OnCancel);

    name_->setFocus();
}

CDlgNew::~CDlgNew() {
    // Only a window ended from outside (a test) can go while its worker runs; the worker's
    // queued calls die with the window.
    JoinWorker();
    ForgetFormatProgressBar(progress_);
}

QString CDlgNew::PathFolder() const {
    const QString path = path_->text();
    return path.left(path.lastIndexOf(u'\\') + 1);
}

void CDlgNew::SetPathForName(const QString& folder) {
    const QString name = name_->text();
    path_->setText(name.isEmpty() ? folder : folder + name + QStringLiteral(".kva"));
}

void CDlgNew::OnNameChanged() {
    SetPathForName(PathFolder());
}

void CDlgNew::OnBrowse() {
    const QString folder =
        ChooseFolder(this, QStringLiteral("选择保险箱存放目录"), ChooserStart(PathFolder()));
    if (folder.isEmpty()) return;
    SetPathForName(WithOneBackslash(folder));
}

bool CDlgNew::Validate() {
    if (name_->text().isEmpty()) {
        Refuse(this, u"保险箱名字不能为空!", name_);
        return false;
    }

    uint64_t sizeMB = LeadingNumber(size_->text());
    if (unit_->currentText() == QStringLiteral("G")) sizeMB *= kMBPerGB;
    if (sizeMB <= kSizeAboveMB || sizeMB >= kSizeBelowMB) {
        Refuse(this, u"保险箱可允许的大小范围为: 8M-10G!\n请重新设定大小!", size_);
        return false;
    }

    const std::u16string path = path_->text().toStdU16String();
    if (const char16_t* refusal = StorageDriveRefusal(path)) {
        Refuse(this, refusal, path_);
        return false;
    }

    const std::u16string folder = path.substr(0, path.rfind(u'\\'));
    if (!FolderExists(folder)) {
        if (XMessageBox(static_cast<QWidget*>(this), u"保险箱存放的目录不存在，是否创建该目录?",
                        kProductTitle, kMbIconQuestion | kMbYesNo) != kIdYes) {
            path_->setFocus();
            return false;
        }
        if (!CreateFolderTree(folder)) {
            Refuse(this, u"保险箱存放目录创建失败!\n请重新选择一个目录。", path_);
            return false;
        }
    }

    if (FileExists(path)) {
        Refuse(this, u"该目录下已经存在同名的保险箱文件\n请重新选择一个目录或者更改保险箱名称!",
               path_);
        return false;
    }

    SafeBox box;
    box.name = name_->text().toStdU16String();
    box.sizeMB = static_cast<uint32_t>(sizeMB);
    box.path = path;
    box.driveLetter = ChosenDriveLetter(drive_);
    box.description = description_->toPlainText().toStdU16String();

    if (!CheckNewPassword(this, password_, confirm_)) return false;
    box.password = password_->text().toStdU16String();

    if (g_catalogue.IsFull()) {
        Refuse(this, u"文件保险箱个数已经达到最大限制\n无法再增加新的保险箱!", name_);
        return false;
    }
    pending_ = box;
    return true;
}

void CDlgNew::OnCreate() {
    if (WorkerRunning() || !Validate()) return;
    SetRunning(true);
    worker_ = std::thread([this] { RunNewBoxWorker(*this); });
}

void CDlgNew::SetRunning(bool running) {
    create_->setEnabled(!running);
    cancel_->setEnabled(!running);
    CloseButton()->setEnabled(!running);
}

void CDlgNew::SetStatus(const QString& text) {
    status_->SetText(text, QString(), kStatusFade);
}

void CDlgNew::JoinWorker() {
    if (worker_.joinable()) worker_.join();
}

void CDlgNew::OnEnter() {
    // The worker owns the window until it ends it.
    if (!WorkerRunning()) CSkinDialog::OnEnter();
}

void CDlgNew::OnEscape() {
    if (!WorkerRunning()) CSkinDialog::OnEscape();
}

void CDlgNew::OnCloseRequest() {
    if (!WorkerRunning()) CSkinDialog::OnCloseRequest();
}

void CDlgNew::timerEvent(QTimerEvent* event) {
    if (event->timerId() != creepTimerId_ || creepTimerId_ == 0) {
        CSkinDialog::timerEvent(event);
        return;
    }
    const int value = progress_->value();
    if (value >= 0 && value < 50) progress_->setValue(value + 1);
}

void CDlgNew::PostStatus(const QString& text) {
    QMetaObject::invokeMethod(
        this, [this, text] { SetStatus(text); }, Qt::QueuedConnection);
}

void CDlgNew::PostProgress(int value) {
    QMetaObject::invokeMethod(
        this, [this, value] { progress_->setValue(value); }, Qt::QueuedConnection);
}

void CDlgNew::PostStartCreepTimer() {
    QMetaObject::invokeMethod(
        this, [this] { creepTimerId_ = startTimer(kCreepPeriodMs); }, Qt::QueuedConnection);
}

void CDlgNew::PostStopCreepTimer() {
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (creepTimerId_ != 0) killTimer(creepTimerId_);
            creepTimerId_ = 0;
        },
        Qt::QueuedConnection);
}

void CDlgNew::PostCreatedEnding() {
    QMetaObject::invokeMethod(
        this,
        [this] {
            JoinWorker();
            created_ = true;
            OnCloseRequest();
        },
        Qt::QueuedConnection);
}

void CDlgNew::PostFailureEnding() {
    QMetaObject::invokeMethod(
        this,
        [this] {
            SetRunning(false);
            SetStatus(kStatusEmpty);
            JoinWorker();
        },
        Qt::QueuedConnection);
}
