#pragma once
// The program's labels as byte strings of glyph code pairs (left half first) and plain
// characters. Each is drawn with an attribute that selects the font block holding its
// pairs: bit 3 set for block 0, clear for block 1.

#include <string_view>

namespace app::labels {

// 硬盘扇区工具: 硬盘 and 工具 from block 1, 扇区 from block 0 (its four cells at 0x7C).
inline constexpr std::string_view kTitle = "\xCD\x8D\xCE\x8E\xDE\x9E\xDF\x9F\xCF\x8F\xD0\x90";
// 程序: in block 0.
inline constexpr std::string_view kProgramLabel = "\xC8\x88\xC9\x89:";
// 本小组出品2026 in block 1: fourteen cells.
inline constexpr std::string_view kCreditLine =
    "\xD1\x91\xD2\x92\xD3\x93\xD4\x94\xD5\x95"
    "2026";

// Right of the credit line while the disk refuses writes; plain text in block 1.
inline constexpr std::string_view kReadOnlyMark = "read-only";

// The status line, all in block 0: 磁头: 柱: 扇区: 总扇区:
inline constexpr std::string_view kHeadsLabel = "\xD5\x95\xD6\x96:";
inline constexpr std::string_view kCylindersLabel = "\xDB\x9B:";
inline constexpr std::string_view kSectorsLabel = "\xDE\x9E\xDF\x9F:";
inline constexpr std::string_view kTotalLabel = "\xDC\x9C\xDE\x9E\xDF\x9F:";
//  开始 , a flat button in block 0.
inline constexpr std::string_view kStartButton = " \xC4\x84\xC5\x85 ";

// The main menu's items, block 0 (their order is the menu's table in app/shell.h).
inline constexpr std::string_view kShowInfoItem =
    " \xCC\x8C\xCD\x8D\xD7\x97\xD8\x98 ";  //  查看参数
inline constexpr std::string_view kViewSectorItem =
    " \xCC\x8C\xCD\x8D\xDE\x9E\xDF\x9F ";  //  查看扇区
inline constexpr std::string_view kSaveSectorsItem =
    " \xCA\x8A\xCB\x8B\xDE\x9E\xDF\x9F ";                                //  保存扇区
inline constexpr std::string_view kSearchItem = "   \xCC\x8C\xCE\x8E ";  //    查找
inline constexpr std::string_view kEndProgramItem =
    " \xC6\x86\xC7\x87\xC8\x88\xC9\x89 ";  //  结束程序
// 要查看的扇区为: in block 0.
inline constexpr std::string_view kSectorPrompt =
    "\xC1\x81\xCC\x8C\xCD\x8D\xC3\x83\xDE\x9E\xDF\x9F\xD4\x94:";

// The disk information screen. 硬, 盘 and 容 exist only in block 1 (0x70), the rest only
// in block 0 (0x7C), so mixed labels are drawn in pieces.
inline constexpr std::string_view kInfoTitleBlock1 = " \xCD\x8D\xCE\x8E";             //  硬盘
inline constexpr std::string_view kInfoTitleBlock0 = "\xD7\x97\xD8\x98 ";             // 参数
inline constexpr std::string_view kHardDisk = "\xCD\x8D\xCE\x8E";                     // 硬盘
inline constexpr std::string_view kCountLabel = "\xD8\x98\xD9\x99:";                  // 数量:
inline constexpr std::string_view kHardDiskCapacity = "\xCD\x8D\xCE\x8E\xC8\x88";     // 硬盘容
inline constexpr std::string_view kCapacityLabel = "\xD9\x99:";                       // 量:
inline constexpr std::string_view kHeadCountLabel = "\xD5\x95\xD6\x96\xD8\x98:";      // 磁头数:
inline constexpr std::string_view kSectorCountLabel = "\xDE\x9E\xDF\x9F\xD8\x98:";    // 扇区数:
inline constexpr std::string_view kCylinderCountLabel = "\xD5\x95\xDB\x9B\xD8\x98:";  // 磁柱数:
inline constexpr std::string_view kTotalSectorsLabel =
    "\xDC\x9C\xDE\x9E\xDF\x9F\xD8\x98(LBA):";  // 总扇区数(LBA):
inline constexpr std::string_view kViewPartitions = "\xCC\x8C\xCD\x8D\xDA\x9A\xDF\x9F";  // 查看分区
inline constexpr std::string_view kEndButton = " \xC6\x86\xC7\x87 ";                     //  结束
inline constexpr std::string_view kLeaveButton = " \xD2\x92\xC4\x84 ";                   //  离开

// The partition search, block 0: 查找分区, 从 ... MB开始查找, the units, 总共 ... 扇区数量.
inline constexpr std::string_view kSearchTitle = "\xCC\x8C\xCE\x8E\xDA\x9A\xDF\x9F";
inline constexpr std::string_view kSearchFromMb =
    "\xD3\x93"
    "          "  // the MB field
    " MB\xC4\x84\xC5\x85\xCC\x8C\xCE\x8E";
inline constexpr std::string_view kSearchUnits =
    "1024MB=1GB  2\xDE\x9E\xDF\x9F=1KB  2048\xDE\x9E\xDF\x9F=1MB";
inline constexpr std::string_view kSearchTotal = "\xDC\x9C\xDD\x9D";  // 总共
inline constexpr std::string_view kSearchSectorCount =
    "\xDE\x9E\xDF\x9F\xD8\x98\xD9\x99";  // 扇区数量
// 要找的数: 开始的扇区: 到结束的扇区: 要查找的扇区数量为:
inline constexpr std::string_view kSearchPatternLabel = "\xC1\x81\xCE\x8E\xC3\x83\xD8\x98:";
inline constexpr std::string_view kSearchStartLabel = "\xC4\x84\xC5\x85\xC3\x83\xDE\x9E\xDF\x9F:";
inline constexpr std::string_view kSearchEndLabel =
    "\xCF\x8F\xC6\x86\xC7\x87\xC3\x83\xDE\x9E\xDF\x9F:";
inline constexpr std::string_view kSearchCountLabel =
    "\xC1\x81\xCC\x8C\xCE\x8E\xC3\x83\xDE\x9E\xDF\x9F\xD8\x98\xD9\x99\xD4\x94:";
//  开始查找 ,  结束查找 ,  从File .
inline constexpr std::string_view kStartSearchButton = " \xC4\x84\xC5\x85\xCC\x8C\xCE\x8E ";
inline constexpr std::string_view kEndSearchButton = " \xC6\x86\xC7\x87\xCC\x8C\xCE\x8E ";
inline constexpr std::string_view kFromFileButton =
    " \xD3\x93"
    "File ";
// 查找... and the place of the percentage.
inline constexpr std::string_view kSearchingLine = "\xCC\x8C\xCE\x8E...     %";
//  查看扇区 : the result list's button that opens the chosen sector.
inline constexpr std::string_view kViewSectorButton = " \xCC\x8C\xCD\x8D\xDE\x9E\xDF\x9F ";

// The sector viewer, item " 查看扇区 " of the main menu: SectorViewer in viewer.cpp (the
// cycle over sectors), SectorGrid in sector_grid.cpp (the grid, its keys and mouse). All
// glyph pairs here are in block 0.
inline constexpr std::string_view kRulerDecimal = "00 01 02 03 04 05 06 07 08 09 10 11 12 13 14 15";
inline constexpr std::string_view kRulerHex = "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F";
inline constexpr std::string_view kOffsetLabel = " Offset =     ";
inline constexpr std::string_view kHeadField = "\xD6\x96:";                    // 头:
inline constexpr std::string_view kCylinderField = "\xDB\x9B:";                // 柱:
inline constexpr std::string_view kLbaSectorLabel = "LBA\xDE\x9E\xDF\x9F:";    // LBA扇区:
inline constexpr std::string_view kChsMark = "CHS";                            // over "LBA"
inline constexpr std::string_view kNextMark = "\xD1\x91\x31";                  // 下1
inline constexpr std::string_view kPreviousMark = "\xD0\x90\x31";              // 上1
inline constexpr std::string_view kUnitSector = "\xDE\x9E\xDF\x9F";            // 扇区
inline constexpr std::string_view kUnitHead = "\xD5\x95\xD6\x96";              // 磁头
inline constexpr std::string_view kUnitCylinder = "\xD5\x95\xDB\x9B";          // 磁柱
inline constexpr std::string_view kHeadStepButton = " \xD5\x95\xD6\x96 ";      //  磁头
inline constexpr std::string_view kCylinderStepButton = " \xD5\x95\xDB\x9B ";  //  磁柱
inline constexpr std::string_view kSectorStepButton = " \xDE\x9E\xDF\x9F ";    //  扇区
inline constexpr std::string_view kToLbaButton = " LBA ";
inline constexpr std::string_view kToChsButton = " CHS ";
// A right-pointing triangle and the radix the button switches to: 16 or 10.
inline constexpr std::string_view kToHexButton = " \x10\x31\x36 ";
inline constexpr std::string_view kToDecimalButton = " \x10\x31\x30 ";
inline constexpr std::string_view kSaveButton = " \xCA\x8A\xCB\x8B ";  //  保存
// Seven blanks, then 是否要保存扇区?
inline constexpr std::string_view kSaveQuestion =
    "       \xC0\x80\xC2\x82\xC1\x81\xCA\x8A\xCB\x8B\xDE\x9E\xDF\x9F?";

inline constexpr std::string_view kNoDiskNotice = "No hDD ,EXit ";
inline constexpr std::string_view kPartitionTableUnreadable = "Read error: sector 0";

// The sector save dialog. 文件 and 文件名 exist only in block 1 (0x70), the rest in block 0.
inline constexpr std::string_view kSaveTitle = "\xDE\x9E\xDF\x9F\xCA\x8A\xCB\x8B";  // 扇区保存
inline constexpr std::string_view kFileBlock1 = "\xC5\x85\xC6\x86";                 // 文件
inline constexpr std::string_view kOptionToFile =
    "[ ]\xCA\x8A\xCB\x8B\xDE\x9E\xDF\x9F\xCF\x8F";  // [ ]保存扇区到
inline constexpr std::string_view kOptionToSectors =
    "[ ]\xCA\x8A\xCB\x8B\xDE\x9E\xDF\x9F\xCF\x8F\xDE\x9E\xDF\x9F";  // [ ]保存扇区到扇区
inline constexpr std::string_view kOptionFromFile =
    "[ ]\xD3\x93    \xCA\x8A\xCB\x8B\xCF\x8F\xDE\x9E\xDF\x9F";  // [ ]从    保存到扇区
// The fourth option, plain text: the rescue of the whole disk into the file.
inline constexpr std::string_view kOptionRescue = "[ ]Rescue the disk to the file";
inline constexpr std::string_view kCountFieldLabel =
    "\xC1\x81\xCA\x8A\xCB\x8B\xDE\x9E\xDF\x9F\xC3\x83\xD8\x98\xD9\x99\xC0\x80:";  // 要保存扇区的数量是:
inline constexpr std::string_view kStartFieldLabel =
    "\xC4\x84\xC5\x85\xC3\x83\xDE\x9E\xDF\x9F:";  // 开始的扇区:
inline constexpr std::string_view kEndFieldLabel =
    "\xCF\x8F\xC6\x86\xC7\x87\xC3\x83\xDE\x9E\xDF\x9F:";  // 到结束的扇区:
inline constexpr std::string_view kSaveToLabel = "\xCA\x8A\xCB\x8B\xCF\x8F:";  // 保存到:
inline constexpr std::string_view kSaveToSectorLabel =
    "\xCA\x8A\xCB\x8B\xCF\x8F\xDE\x9E\xDF\x9F:";                                 // 保存到扇区:
inline constexpr std::string_view kFileNameLabel = "\xC5\x85\xC6\x86\xC7\x87:";  // 文件名:, block 1
// 扇区保存Ok!!是否要离开?
inline constexpr std::string_view kSaveDone =
    "\xDE\x9E\xDF\x9F\xCA\x8A\xCB\x8BOk!!\xC0\x80\xC2\x82\xC1\x81\xD2\x92\xC4\x84?";
// 保存:    %  the transfers' progress line.
inline constexpr std::string_view kProgressText = "\xCA\x8A\xCB\x8B:    %";
inline constexpr std::string_view kDefaultImageName = "C:\\Hdboot.dat";

}  // namespace app::labels
