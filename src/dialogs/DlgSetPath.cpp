/*
 * Chooses the default folder for container files. The constructor fills the path from the
 * catalogue and builds a four-column drive table. Double-clicking a usable drive or browsing
 * proposes a folder ending in kFolderName. OK runs AcceptPath, which checks in turn for an empty
 * path, an unchanged path, a refused drive, a non-NTFS warning and a missing folder, and only then
 * stores and saves the path. Cancelling is refused while the catalogue holds no path.
 */
#include "dialogs/DlgSetPath.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QStyle>
#include <QTreeWidget>

#include <iterator>
#include <string>

#include "dialogs/DialogControls.h"
#include "dialogs/StoragePath.h"
#include "engine/DriveLetters.h"
#include "engine/SafeBoxCatalogue.h"
#include "platform/DriveInfo.h"
#include "platform/FileSystem.h"
#include "platform/MessageBoxSeam.h"
#include "platform/PersonFolders.h"
#include "platform/VdiskInterface.h"
#include "skin/FileChoosers.h"
#include "skin/HoverButton.h"
#include "skin/MessageBoxes.h"
#include "skin/SkinImages.h"
#include "skin/ToQString.h"

namespace {

const QString kFolderName = QStringLiteral("Qel Kestrova");
const QString kNotPossible = QStringLiteral("不可");
const QString kRecommended = QStringLiteral("推荐");
const QString kPossible = QStringLiteral("可以");
const char16_t* const kMustSet = u"保险箱默认存放路径不能为空,必须设定!";

// One drive-table column: its header title in UTF-8, its width in pixels, and the alignment shared
// by the header and the rows.
struct Column {
    const char* title;
    int width;
    Qt::Alignment alignment;
};
// The entries are in the order of the kColumn indices, which both the constructor and
// FillDriveTable use to address them.
const Column kColumns[] = {
    {"盘符", 60, Qt::AlignLeft},
    {"磁盘类型", 100, Qt::AlignRight},
    {"磁盘格式", 100, Qt::AlignRight},
    {"可/否", 80, Qt::AlignRight},
};

// The root in the "X:\" form that the drive queries take; for example, u'D' gives "D:\".
std::u16string RootOf(char16_t letter) {
    return {letter, u':', u'\\'};
}

// The installable-file-system partition type stands for NTFS.
bool IsNtfsDrive(char16_t letter) {
    return QueryPartitionType(letter) == kPartitionTypeNtfs;
}

// Only fixed drives may hold boxes; among them NTFS is recommended and any other file system
// merely possible. OnDriveDoubleClicked compares the row text against these same constants.
QString Verdict(char16_t letter, uint32_t driveType) {
    if (driveType != kDriveFixed) return kNotPossible;
    return IsNtfsDrive(letter) ? kRecommended : kPossible;
}

// The shell's small icon for a kind of drive: the desktop's icon theme where there is one.
QIcon DriveIcon(const QStyle* style, uint32_t driveType) {
    // Any type not listed, fixed drives included, gets the hard-disk icon.
    switch (driveType) {
        case kDriveRemovable:
            return style->standardIcon(QStyle::SP_DriveFDIcon);
        case kDriveRemote:
            return style->standardIcon(QStyle::SP_DriveNetIcon);
        case kDriveCdrom:
            return style->standardIcon(QStyle::SP_DriveCDIcon);
        default:
            return style->standardIcon(QStyle::SP_DriveHDIcon);
    }
}

}  // namespace

CDlgSetPath::CDlgSetPath(QWidget* owner)
    : CSkinDialog(owner, QSize(kWidth, kHeight), skin::kDialogTitle, skin::kSetPathBody) {
    setWindowTitle(ToQString(kProductTitle));
    AddCloseButton(QRect(426, 2, 22, 14));

    // Created in tab order.
    m_path = Control(new QLineEdit(this), kIdPath, QRect(33, 136, 320, 21));
    m_browse = ImageButton(this, kIdBrowse, skin::kButtonBrowse, QStringLiteral("浏览..."),
                           QRect(360, 136, 55, 21));
    m_drives = Control(new QTreeWidget(this), kIdDrives, QRect(33, 215, 382, 95));
    m_ok = ImageButton(this, kIdOkButton, skin::kButtonOk, QStringLiteral("确定"),
                       QRect(122, 338, 75, 25));
    m_cancel = ImageButton(this, kIdCancelButton, skin::kButtonCancel, QStringLiteral("取消"),
                           QRect(250, 338, 75, 25));

    // The stored path may be empty, in which case OnCancel keeps the dialog open until a path is
    // accepted.
    m_path->setText(ToQString(g_catalogue.DefaultDataPath()));

    // A report-style list: one row per drive, chosen whole, never a tree.
    m_drives->setRootIsDecorated(false);
    m_drives->setItemsExpandable(false);
    m_drives->setUniformRowHeights(true);
    m_drives->setSelectionMode(QAbstractItemView::SingleSelection);
    m_drives->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_drives->setAllColumnsShowFocus(true);
    m_drives->setIconSize(QSize(16, 16));
    m_drives->setColumnCount(std::size(kColumns));
    QTreeWidgetItem* header = m_drives->headerItem();
    for (int column = 0; column < int(std::size(kColumns)); ++column) {
        header->setText(column, QString::fromUtf8(kColumns[column].title));
        header->setTextAlignment(column, kColumns[column].alignment | Qt::AlignVCenter);
    }
    // Columns stay in order at their fixed widths; the last one does not stretch to fill the
    // table.
    m_drives->header()->setSectionsMovable(false);
    m_drives->header()->setStretchLastSection(false);
    for (int column = 0; column < int(std::size(kColumns)); ++column)
        m_drives->header()->resizeSection(column, kColumns[column].width);
    FillDriveTable();

    // When editing ends, a path typed in the host's form is replaced by its Windows form.
    connect(m_path, &QLineEdit::editingFinished, this, [this] { ShowWindowsForm(m_path); });
    connect(m_browse, &CHoverButton::clicked, this, &CDlgSetPath::OnBrowse);
    connect(m_drives, &QTreeWidget::doubleClicked, this, &CDlgSetPath::OnDriveDoubleClicked);
    connect(m_ok, &CHoverButton::clicked, this, &CDlgSetPath::OnOK);
    // close() is routed to OnCancel, so the empty-path refusal applies to this button too.
    connect(m_cancel, &CHoverButton::clicked, this, [this] { close(); });

    m_path->setFocus();
}

void CDlgSetPath::FillDriveTable() {
    // One row for each drive letter in use.
    for (const char16_t letter : ListUsedDriveLetters()) {
        const std::u16string root = RootOf(letter);
        const uint32_t driveType = GetDriveTypeOf(root);
        const std::u16string typeName = ShellDriveTypeName(driveType);
        // Drives whose type has no shell name are left out of the table.
        if (typeName.empty()) continue;
        std::u16string fileSystem;
        // False for a volume without a file system yet: its column stays empty.
        GetVolumeFileSystemName(root, fileSystem);
        auto* row = new QTreeWidgetItem(m_drives);
        row->setText(kColumnLetter, QChar(letter));
        row->setIcon(kColumnLetter, DriveIcon(style(), driveType));
        row->setText(kColumnType, ToQString(typeName));
        row->setText(kColumnFileSystem, ToQString(fileSystem));
        row->setText(kColumnVerdict, Verdict(letter, driveType));
        for (int column = 0; column < int(std::size(kColumns)); ++column)
            row->setTextAlignment(column, kColumns[column].alignment | Qt::AlignVCenter);
    }
}

void CDlgSetPath::OnDriveDoubleClicked(const QModelIndex& index) {
    // The table has only top-level rows, so the index's row number finds the item; a missing item
    // ends the handler.
    const QTreeWidgetItem* row = m_drives->topLevelItem(index.row());
    if (!row) return;
    const QString verdict = row->text(kColumnVerdict);
    // Drives marked not possible ignore the double-click.
    if (verdict != kRecommended && verdict != kPossible) return;
    QString folder = row->text(kColumnLetter) + QStringLiteral(":\\");
    // C: is the root file system, whose top a person cannot write in; their home they can.
    const QString home = ToQString(GetHomeFolder());
    if (folder == QStringLiteral("C:\\") && home.startsWith(folder)) folder = home;
    m_path->setText(WithOneBackslash(folder) + kFolderName);
}

void CDlgSetPath::OnBrowse() {
    const QString folder =
        ChooseFolder(this, QStringLiteral("选择保险箱默认存放目录"), ChooserStart(m_path->text()));
    // An empty answer leaves the field as it was.
    if (folder.isEmpty()) return;
    m_path->setText(WithOneBackslash(folder) + kFolderName);
}

bool CDlgSetPath::AcceptPath() {
    // The conversion comes first so the checks below judge exactly the text the person sees.
    ShowWindowsForm(m_path);
    const std::u16string path = m_path->text().toStdU16String();
    if (path.empty()) {
        Refuse(this, kMustSet, m_path);
        return false;
    }
    // An unchanged path is accepted without the drive checks and without a save.
    if (path == g_catalogue.DefaultDataPath()) return true;

    if (const char16_t* refusal = StorageDriveRefusal(path)) {
        Refuse(this, refusal, m_path);
        return false;
    }

    // path[0] is the drive letter, because StorageDriveRefusal has already required an existing
    // three-character root. Declining the warning returns to the field with nothing stored.
    if (!IsNtfsDrive(path[0]) &&
        Ask(this,
            u"提示: 当前路径所在的磁盘并非是NTFS格式的磁盘,不能充分利用NTFS格式的新特征,"
            u"但不影响软件的正常使用\n是否继续下去?") != kIdYes) {
        m_path->setFocus();
        return false;
    }

    if (!FolderExists(path)) {
        if (Ask(this, u"保险箱默认存放路径不存在，是否创建该目录?") != kIdYes) {
            m_path->setFocus();
            return false;
        }
        // Creates every missing folder along the path. On failure the path is refused, the focus
        // goes back to the field, and nothing is stored.
        if (!CreateFolderTree(path)) {
            Refuse(this, u"保险箱默认存放路径创建失败!\n请重新选择一个目录。", m_path);
            return false;
        }
    }

    g_catalogue.SetDefaultDataPath(path);
    // A failed write is not reported: the folder holds for this run, and the catalogue's next
    // save writes it with everything else.
    (void)g_catalogue.Save();
    return true;
}

void CDlgSetPath::OnOK() {
    if (AcceptPath()) CSkinDialog::OnOK();
}

void CDlgSetPath::OnCancel() {
    // With no stored path the program would have no folder to propose, so every close is refused
    // until OK stores one.
    if (g_catalogue.DefaultDataPath().empty()) {
        Refuse(this, kMustSet, m_path);
        return;
    }
    CSkinDialog::OnCancel();
}
