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
#include "platform/VdiskInterface.h"
#include "skin/FileChoosers.h"
#include "skin/HoverButton.h"
#include "skin/SkinImages.h"

namespace {

const QString kFolderName = QStringLiteral("Qel Kestrova");
const QString kNotPossible = QStringLiteral("不可");
const QString kRecommended = QStringLiteral("推荐");
const QString kPossible = QStringLiteral("可以");
const char16_t* const kMustSet = u"保险箱默认存放路径不能为空,必须设定!";

struct Column {
    const char* title;
    int width;
    Qt::Alignment alignment;
};
const Column kColumns[] = {
    {"盘符", 60, Qt::AlignLeft},
    {"磁盘类型", 100, Qt::AlignRight},
    {"磁盘格式", 100, Qt::AlignRight},
    {"可/否", 80, Qt::AlignRight},
};

std::u16string RootOf(char16_t letter) {
    return {letter, u':', u'\\'};
}

// The installable-file-system partition type stands for NTFS.
bool IsNtfsDrive(char16_t letter) {
    return QueryPartitionType(letter) == kPartitionTypeNtfs;
}

QString Verdict(char16_t letter, uint32_t driveType) {
    if (driveType != kDriveFixed) return kNotPossible;
    return IsNtfsDrive(letter) ? kRecommended : kPossible;
}

// The shell's small icon for a kind of drive: the desktop's icon theme where there is one.
QIcon DriveIcon(const QStyle* style, uint32_t driveType) {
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
    setWindowTitle(QString::fromStdU16String(kProductTitle));
    AddCloseButton(QRect(426, 2, 22, 14));

    // Created in tab order.
    path_ = Control(new QLineEdit(this), kIdPath, QRect(33, 136, 320, 21));
    browse_ = ImageButton(this, kIdBrowse, skin::kButtonBrowse, QStringLiteral("浏览..."),
                          QRect(360, 136, 55, 21));
    drives_ = Control(new QTreeWidget(this), kIdDrives, QRect(33, 215, 382, 95));
    ok_ = ImageButton(this, kIdOkButton, skin::kButtonOk, QStringLiteral("确定"),
                      QRect(122, 338, 75, 25));
    cancel_ = ImageButton(this, kIdCancelButton, skin::kButtonCancel, QStringLiteral("取消"),
                          QRect(250, 338, 75, 25));

    path_->setText(QString::fromStdU16String(g_catalogue.DefaultDataPath()));

    // A report-style list: one row per drive, chosen whole, never a tree.
    drives_->setRootIsDecorated(false);
    drives_->setItemsExpandable(false);
    drives_->setUniformRowHeights(true);
    drives_->setSelectionMode(QAbstractItemView::SingleSelection);
    drives_->setSelectionBehavior(QAbstractItemView::SelectRows);
    drives_->setAllColumnsShowFocus(true);
    drives_->setIconSize(QSize(16, 16));
    drives_->setColumnCount(std::size(kColumns));
    QTreeWidgetItem* header = drives_->headerItem();
    for (int column = 0; column < int(std::size(kColumns)); ++column) {
        header->setText(column, QString::fromUtf8(kColumns[column].title));
        header->setTextAlignment(column, kColumns[column].alignment | Qt::AlignVCenter);
    }
    drives_->header()->setSectionsMovable(false);
    drives_->header()->setStretchLastSection(false);
    for (int column = 0; column < int(std::size(kColumns)); ++column)
        drives_->header()->resizeSection(column, kColumns[column].width);
    FillDriveTable();

    connect(browse_, &CHoverButton::clicked, this, &CDlgSetPath::OnBrowse);
    connect(drives_, &QTreeWidget::doubleClicked, this, &CDlgSetPath::OnDriveDoubleClicked);
    connect(ok_, &CHoverButton::clicked, this, &CDlgSetPath::OnOK);
    connect(cancel_, &CHoverButton::clicked, this, [this] { close(); });

    path_->setFocus();
}

void CDlgSetPath::FillDriveTable() {
    for (const char16_t letter : ListUsedDriveLetters()) {
        const std::u16string root = RootOf(letter);
        const uint32_t driveType = GetDriveTypeOf(root);
        const std::u16string typeName = ShellDriveTypeName(driveType);
        if (typeName.empty()) continue;
        std::u16string fileSystem;
        // False for a volume without a file system yet: its column stays empty.
        GetVolumeFileSystemName(root, fileSystem);
        auto* row = new QTreeWidgetItem(drives_);
        row->setText(kColumnLetter, QChar(letter));
        row->setIcon(kColumnLetter, DriveIcon(style(), driveType));
        row->setText(kColumnType, QString::fromStdU16String(typeName));
        row->setText(kColumnFileSystem, QString::fromStdU16String(fileSystem));
        row->setText(kColumnVerdict, Verdict(letter, driveType));
        for (int column = 0; column < int(std::size(kColumns)); ++column)
            row->setTextAlignment(column, kColumns[column].alignment | Qt::AlignVCenter);
    }
}

void CDlgSetPath::OnDriveDoubleClicked(const QModelIndex& index) {
    const QTreeWidgetItem* row = drives_->topLevelItem(index.row());
    if (!row) return;
    const QString verdict = row->text(kColumnVerdict);
    if (verdict != kRecommended && verdict != kPossible) return;
    path_->setText(row->text(kColumnLetter) + QStringLiteral(":\\") + kFolderName);
}

void CDlgSetPath::OnBrowse() {
    const QString folder =
        ChooseFolder(this, QStringLiteral("选择保险箱默认存放目录"), ChooserStart(path_->text()));
    if (folder.isEmpty()) return;
    path_->setText(WithOneBackslash(folder) + kFolderName);
}

bool CDlgSetPath::AcceptPath() {
    const std::u16string path = path_->text().toStdU16String();
    if (path.empty()) {
        Refuse(this, kMustSet, path_);
        return false;
    }
    if (path == g_catalogue.DefaultDataPath()) return true;

    if (const char16_t* refusal = StorageDriveRefusal(path)) {
        Refuse(this, refusal, path_);
        return false;
    }

    if (!IsNtfsDrive(path[0]) &&
        XMessageBox(static_cast<QWidget*>(this),
                    u"提示: 当前路径所在的磁盘并非是NTFS格式的磁盘,不能充分利用NTFS格式的新特征,"
                    u"但不影响软件的正常使用\n是否继续下去?",
                    kProductTitle, kMbIconQuestion | kMbYesNo) != kIdYes) {
        path_->setFocus();
        return false;
    }

    if (!FolderExists(path)) {
        if (XMessageBox(static_cast<QWidget*>(this), u"保险箱默认存放路径不存在，是否创建该目录?",
                        kProductTitle, kMbIconQuestion | kMbYesNo) != kIdYes) {
            path_->setFocus();
            return false;
        }
        if (!CreateFolderTree(path)) {
            Refuse(this, u"保险箱默认存放路径创建失败!\n请重新选择一个目录。", path_);
            return false;
        }
    }

    g_catalogue.SetDefaultDataPath(path);
    // A failed write is not reported: the folder holds for this run, and the catalogue's next
    // save writes it with everything else.
    g_catalogue.Save();
    return true;
}

void CDlgSetPath::OnOK() {
    if (AcceptPath()) CSkinDialog::OnOK();
}

void CDlgSetPath::OnCancel() {
    if (g_catalogue.DefaultDataPath().empty()) {
        Refuse(this, kMustSet, path_);
        return;
    }
    CSkinDialog::OnCancel();
}
