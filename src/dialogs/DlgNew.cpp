/*
 * Creates a new box. The typed name becomes the file name in the path. Validate checks, in order,
 * the name, the size, the storage drive, the folder (offering to create it), a free file name, the
 * password and room in the catalogue, and on success fills m_pending. OnCreate hands m_pending to
 * a CNewBoxWorker, whose queued signals drive the status line, the progress bar and its creep
 * timer. Enter, Escape and the close request are ignored while the worker runs. When it ends, a
 * success sets m_created and closes the window, and a failure unlocks it for another try.
 */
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
#include "skin/MessageBoxes.h"
#include "skin/SkinImages.h"
#include "skin/ToQString.h"

namespace {

// Sizes in MB: both bounds are refused.
constexpr uint64_t kSizeAboveMB = 8;
// Validate refuses a size at or beyond either bound, so the accepted range is 9 to 10239 MB.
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
    // The cap is applied before the next digit multiplies the number. The 64-bit value therefore
    // never wraps, even after the G unit's factor of 1024, and any capped result lies far above
    // the upper bound.
    constexpr uint64_t kCeiling = UINT32_MAX;
    uint64_t number = 0;
    for (const QChar c : text) {
        // Stops at the first non-digit; an empty field gives 0, which the size check then refuses.
        if (c < u'0' || c > u'9') break;
        number = std::min(number * 10 + (c.unicode() - u'0'), kCeiling);
    }
    return number;
}

}  // namespace

CDlgNew::CDlgNew(QWidget* owner)
    : CSkinDialog(owner, QSize(kWidth, kHeight), skin::kDialogTitle, skin::kNewBody) {
    setWindowTitle(ToQString(kProductTitle));
    AddCloseButton(QRect(426, 2, 22, 14));

    // Created in tab order.
    m_name = Control(new QLineEdit(this), kIdName, QRect(112, 99, 100, 21));
    m_size = Control(new QLineEdit(this), kIdSize, QRect(296, 99, 60, 21));
    // Only digits can be typed. setText is not checked by the validator; LeadingNumber tolerates
    // other text by stopping at the first non-digit.
    m_size->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), m_size));
    m_unit = Control(new QComboBox(this), kIdUnit, QRect(360, 99, 55, 21));
    m_path = Control(new QLineEdit(this), kIdPath, QRect(112, 124, 244, 21));
    m_browse = ImageButton(this, kIdBrowse, skin::kButtonBrowse, QStringLiteral("浏览..."),
                           QRect(360, 124, 55, 21));
    m_drive = Control(new QComboBox(this), kIdDrive, QRect(112, 149, 100, 21));
    m_description = Control(new QPlainTextEdit(this), kIdDescription, QRect(112, 174, 303, 38));
    m_description->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_description->setTabChangesFocus(true);
    m_password = Control(new QLineEdit(this), kIdPassword, QRect(112, 240, 244, 21));
    m_password->setEchoMode(QLineEdit::Password);
    m_confirm = Control(new QLineEdit(this), kIdConfirm, QRect(112, 265, 244, 21));
    m_confirm->setEchoMode(QLineEdit::Password);
    m_progress = Control(new QProgressBar(this), kIdProgress, QRect(20, 305, 410, 16));
    m_status = Control(new CFadeLabel(this), kIdStatus, QRect(20, 323, 410, 15));
    m_create = ImageButton(this, kIdCreateButton, skin::kButtonOk, QStringLiteral("确定"),
                           QRect(122, 355, 75, 25));
    m_cancel = ImageButton(this, kIdCancelButton, skin::kButtonCancel, QStringLiteral("取消"),
                           QRect(250, 355, 75, 25));

    m_progress->setRange(0, 100);
    // A Windows bar starts at its minimum; Qt's shows "no progress" (-1), which the creep skips.
    m_progress->setValue(0);
    m_progress->setTextVisible(false);
    QPalette colours = m_progress->palette();
    colours.setColor(QPalette::Highlight, kProgressChunk);
    m_progress->setPalette(colours);

    m_status->SetColours(Qt::white, kStatusText, Qt::black);
    m_status->SetFrame(false);
    m_status->SetShadow(true);
    m_status->SetAlignment(Qt::AlignLeft);
    // Starts with the empty status prefix, which EndCreation restores after a failure.
    SetStatus(kStatusEmpty);

    m_size->setText(QStringLiteral("200"));
    m_unit->addItems({QStringLiteral("M"), QStringLiteral("G")});
    m_unit->setCurrentIndex(0);

    // Starts as the default folder; OnNameChanged keeps everything up to the last backslash and
    // appends the name.
    m_path->setText(WithOneBackslash(ToQString(g_catalogue.DefaultDataPath())));

    FillDriveList(m_drive);

    connect(m_name, &QLineEdit::textChanged, this, &CDlgNew::OnNameChanged);
    // Before the name is typed into the path, which works on its backslashes.
    connect(m_path, &QLineEdit::editingFinished, this, [this] { ShowWindowsForm(m_path); });
    connect(m_browse, &CHoverButton::clicked, this, &CDlgNew::OnBrowse);
    connect(m_create, &CHoverButton::clicked, this, &CDlgNew::OnCreate);
    connect(m_cancel, &CHoverButton::clicked, this, &CDlgNew::OnCancel);

    m_name->setFocus();
}

CDlgNew::~CDlgNew() {
    // Only a window ended from outside (a test) can go while its worker runs; the worker's
    // queued signals die with the window.
    if (m_worker) m_worker->Join();
}

bool CDlgNew::WorkerRunning() const {
    return m_worker && m_worker->IsRunning();
}

QString CDlgNew::PathFolder() const {
    const QString path = m_path->text();
    // Everything up to and including the last backslash; with none, lastIndexOf gives -1 and the
    // folder is empty. For D:\boxes\a.kva it is D:\boxes\.
    return path.left(path.lastIndexOf(u'\\') + 1);
}

void CDlgNew::SetPathForName(const QString& folder) {
    const QString name = m_name->text();
    // An emptied name leaves only the folder, so the path never ends in a bare .kva.
    m_path->setText(name.isEmpty() ? folder : folder + name + QStringLiteral(".kva"));
}

void CDlgNew::OnNameChanged() {
    SetPathForName(PathFolder());
}

void CDlgNew::OnBrowse() {
    const QString folder =
        ChooseFolder(this, QStringLiteral("选择保险箱存放目录"), ChooserStart(PathFolder()));
    if (folder.isEmpty()) return;
    // The typed name is kept and joined to the newly chosen folder.
    SetPathForName(WithOneBackslash(folder));
}

bool CDlgNew::Validate() {
    if (m_name->text().isEmpty()) {
        Refuse(this, u"保险箱名字不能为空!", m_name);
        return false;
    }

    uint64_t sizeMB = LeadingNumber(m_size->text());
    // The unit is applied after the cap: 9 G gives 9216 MB and passes, while 10 G gives 10240 MB
    // and is refused at the upper bound.
    if (m_unit->currentText() == QStringLiteral("G")) sizeMB *= kMBPerGB;
    if (sizeMB <= kSizeAboveMB || sizeMB >= kSizeBelowMB) {
        Refuse(this, u"保险箱可允许的大小范围为: 8M-10G!\n请重新设定大小!", m_size);
        return false;
    }

    ShowWindowsForm(m_path);
    const std::u16string path = m_path->text().toStdU16String();
    if (const char16_t* refusal = StorageDriveRefusal(path)) {
        Refuse(this, refusal, m_path);
        return false;
    }

    // The folder is the path up to its last backslash, excluding it. For a path with no backslash,
    // rfind gives npos and the whole path is kept.
    const std::u16string folder = path.substr(0, path.rfind(u'\\'));
    if (!FolderExists(folder)) {
        // Declining leaves the dialog open with the focus on the path and shows no refusal box.
        if (Ask(this, u"保险箱存放的目录不存在，是否创建该目录?") != kIdYes) {
            m_path->setFocus();
            return false;
        }
        if (!CreateFolderTree(folder)) {
            Refuse(this, u"保险箱存放目录创建失败!\n请重新选择一个目录。", m_path);
            return false;
        }
    }

    // Checked after the folder may have been created, so the file check always runs on a folder
    // that exists.
    if (FileExists(path)) {
        Refuse(this, u"该目录下已经存在同名的保险箱文件\n请重新选择一个目录或者更改保险箱名称!",
               m_path);
        return false;
    }

    SafeBox box;
    box.name = m_name->text().toStdU16String();
    // The range check has kept the value below 10240, so it fits in uint32_t.
    box.sizeMB = static_cast<uint32_t>(sizeMB);
    box.path = path;
    box.driveLetter = ChosenDriveLetter(m_drive);
    box.description = m_description->toPlainText().toStdU16String();

    // Even though the box is filled first, a refusal here returns before m_pending is assigned, as
    // every refusal does.
    if (!CheckNewPassword(this, m_password, m_confirm)) return false;
    box.password = m_password->text().toStdU16String();

    // Checked last, so a full catalogue is reported only after all the input itself has been
    // accepted.
    if (g_catalogue.IsFull()) {
        Refuse(this, u"文件保险箱个数已经达到最大限制\n无法再增加新的保险箱!", m_name);
        return false;
    }
    // m_pending is set only when every check passed; OnCreate reads it right after.
    m_pending = box;
    return true;
}

void CDlgNew::OnCreate() {
    if (WorkerRunning() || !Validate()) return;
    SetRunning(true);
    // Replaces any earlier worker, which EndCreation has already joined.
    m_worker = std::make_unique<CNewBoxWorker>(m_pending, SeamOwner(this));
    // Each report reaches the window queued: the worker's thread never touches a widget.
    connect(m_worker.get(), &CNewBoxWorker::StatusChanged, this, &CDlgNew::SetStatus);
    connect(m_worker.get(), &CNewBoxWorker::ProgressChanged, this,
            [this](int value) { m_progress->setValue(value); });
    connect(m_worker.get(), &CNewBoxWorker::CreepStarted, this, &CDlgNew::StartCreepTimer);
    connect(m_worker.get(), &CNewBoxWorker::CreepStopped, this, &CDlgNew::StopCreepTimer);
    connect(m_worker.get(), &CNewBoxWorker::Ended, this, &CDlgNew::EndCreation);
    // Started only once every connection exists, so no early report is lost.
    m_worker->Start();
}

void CDlgNew::SetRunning(bool running) {
    m_create->setEnabled(!running);
    m_cancel->setEnabled(!running);
    CloseButton()->setEnabled(!running);
}

void CDlgNew::SetStatus(const QString& text) {
    m_status->SetText(text, QString(), kStatusFade);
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
    // Events of other timers go to the base class.
    if (event->timerId() != m_creepTimerId || m_creepTimerId == 0) {
        CSkinDialog::timerEvent(event);
        return;
    }
    const int value = m_progress->value();
    // Each tick adds one until the value reaches 50, then holds. A value of -1 (no progress) is
    // left alone. From 0 the bar reaches 50 after 50 ticks of kCreepPeriodMs.
    if (value >= 0 && value < 50) m_progress->setValue(value + 1);
}

void CDlgNew::StartCreepTimer() {
    // startTimer returns 0 when it fails, which timerEvent and StopCreepTimer treat as no timer.
    m_creepTimerId = startTimer(kCreepPeriodMs);
}

void CDlgNew::StopCreepTimer() {
    // A second stop does nothing, since the id has been reset to 0.
    if (m_creepTimerId != 0) killTimer(m_creepTimerId);
    m_creepTimerId = 0;
}

void CDlgNew::EndCreation(bool created) {
    // Joins first, so IsRunning is false and the OnCloseRequest below is not ignored.
    m_worker->Join();
    if (created) {
        m_created = true;
        // m_created is set before closing through the close request; RunNewDialog reads it instead
        // of the exec result.
        OnCloseRequest();
        return;
    }
    SetRunning(false);
    // The progress bar keeps its last value; only the buttons and the status line are reset.
    SetStatus(kStatusEmpty);
}
