#pragma once
// The program's labels: each a byte string of glyph code pairs (left half first) and plain
// characters, with its English form in the same cells. Each is drawn with an attribute
// that selects the font block holding its pairs: bit 3 set for block 0, clear for block 1.
// Texts that read the same in both languages are plain strings.

#include <string_view>

#include "txtmode/labels.h"

namespace app::labels {

using txtmode::Label;

// 硬盘扇区工具: 硬盘 and 工具 from block 1, 扇区 from block 0 (its four cells at 0x7C).
inline constexpr Label kTitle{"\xCD\x8D\xCE\x8E\xDE\x9E\xDF\x9F\xCF\x8F\xD0\x90", "Disk Sectors"};
// 程序: in block 0.
inline constexpr Label kProgramLabel{"\xC8\x88\xC9\x89:", "Prog:"};
// 本小组出品2026 in block 1: fourteen cells.
inline constexpr Label kCreditLine{
    "\xD1\x91\xD2\x92\xD3\x93\xD4\x94\xD5\x95"
    "2026",
    "Our team, 2026"};

// Right of the credit line while the disk refuses writes; plain text in block 1.
inline constexpr std::string_view kReadOnlyMark = "read-only";

// The status line, all in block 0: 磁头: 柱: 扇区: 总扇区:
inline constexpr Label kHeadsLabel{"\xD5\x95\xD6\x96:", "Head:"};
inline constexpr Label kCylindersLabel{"\xDB\x9B:", "Cy:"};
inline constexpr Label kSectorsLabel{"\xDE\x9E\xDF\x9F:", "Sect:"};
inline constexpr Label kTotalLabel{"\xDC\x9C\xDE\x9E\xDF\x9F:", "Total: "};
//  开始 , a flat button in block 0.
inline constexpr Label kStartButton{" \xC4\x84\xC5\x85 ", " Menu "};

// The main menu's items, block 0 (their order is the menu's table in app/shell.h):
//  查看参数 ,  查看扇区 ,  保存扇区 ,    查找 ,  结束程序 .
inline constexpr Label kShowInfoItem{" \xCC\x8C\xCD\x8D\xD7\x97\xD8\x98 ", " Disk info"};
inline constexpr Label kViewSectorItem{" \xCC\x8C\xCD\x8D\xDE\x9E\xDF\x9F ", " Viewer   "};
inline constexpr Label kSaveSectorsItem{" \xCA\x8A\xCB\x8B\xDE\x9E\xDF\x9F ", " Transfers"};
inline constexpr Label kSearchItem{"   \xCC\x8C\xCE\x8E ", "  Search"};
inline constexpr Label kEndProgramItem{" \xC6\x86\xC7\x87\xC8\x88\xC9\x89 ", " Quit     "};
// 要查看的扇区为: in block 0.
inline constexpr Label kSectorPrompt{"\xC1\x81\xCC\x8C\xCD\x8D\xC3\x83\xDE\x9E\xDF\x9F\xD4\x94:",
                                     "Sector to view:"};

// The disk information screen. 硬, 盘 and 容 exist only in block 1 (0x70), the rest only
// in block 0 (0x7C), so mixed labels are drawn in pieces.
inline constexpr Label kInfoTitleBlock1{" \xCD\x8D\xCE\x8E", " HDD "};               //  硬盘
inline constexpr Label kInfoTitleBlock0{"\xD7\x97\xD8\x98 ", "info "};               // 参数
inline constexpr Label kHardDisk{"\xCD\x8D\xCE\x8E", "Disk"};                        // 硬盘
inline constexpr Label kCountLabel{"\xD8\x98\xD9\x99:", "s:   "};                    // 数量:
inline constexpr Label kHardDiskCapacity{"\xCD\x8D\xCE\x8E\xC8\x88", "Capaci"};      // 硬盘容
inline constexpr Label kCapacityLabel{"\xD9\x99:", "ty:"};                           // 量:
inline constexpr Label kHeadCountLabel{"\xD5\x95\xD6\x96\xD8\x98:", "Heads: "};      // 磁头数:
inline constexpr Label kSectorCountLabel{"\xDE\x9E\xDF\x9F\xD8\x98:", "Sec/tr:"};    // 扇区数:
inline constexpr Label kCylinderCountLabel{"\xD5\x95\xDB\x9B\xD8\x98:", "Cyls:  "};  // 磁柱数:
inline constexpr Label kTotalSectorsLabel{"\xDC\x9C\xDE\x9E\xDF\x9F\xD8\x98(LBA):",
                                          "Sectors (LBA):"};  // 总扇区数(LBA):
inline constexpr Label kViewPartitions{"\xCC\x8C\xCD\x8D\xDA\x9A\xDF\x9F", "Volumes "};  // 查看分区
inline constexpr Label kEndButton{" \xC6\x86\xC7\x87 ", " Stop "};                       //  结束
inline constexpr Label kLeaveButton{" \xD2\x92\xC4\x84 ", " Exit "};                     //  离开

// The partition search, block 0: 查找分区, 从 ... MB开始查找, the units, 总共 ... 扇区数量.
inline constexpr Label kSearchTitle{"\xCC\x8C\xCE\x8E\xDA\x9A\xDF\x9F", " Search "};
inline constexpr Label kSearchFromMb{
    "\xD3\x93"
    "          "  // the MB field
    " MB\xC4\x84\xC5\x85\xCC\x8C\xCE\x8E",
    "At           MB onwards"};
inline constexpr Label kSearchUnits{"1024MB=1GB  2\xDE\x9E\xDF\x9F=1KB  2048\xDE\x9E\xDF\x9F=1MB",
                                    "1024MB=1GB  2 sec=1KB  2048 sec=1MB"};
inline constexpr Label kSearchTotal{"\xDC\x9C\xDD\x9D", "Size"};  // 总共
inline constexpr Label kSearchSectorCount{"\xDE\x9E\xDF\x9F\xD8\x98\xD9\x99",
                                          "Sectors:"};  // 扇区数量
// 要找的数: 开始的扇区: 到结束的扇区: 要查找的扇区数量为:
inline constexpr Label kSearchPatternLabel{"\xC1\x81\xCE\x8E\xC3\x83\xD8\x98:", "Pattern: "};
inline constexpr Label kSearchStartLabel{"\xC4\x84\xC5\x85\xC3\x83\xDE\x9E\xDF\x9F:",
                                         "Start sect:"};
inline constexpr Label kSearchEndLabel{"\xCF\x8F\xC6\x86\xC7\x87\xC3\x83\xDE\x9E\xDF\x9F:",
                                       "End sector:  "};
inline constexpr Label kSearchCountLabel{
    "\xC1\x81\xCC\x8C\xCE\x8E\xC3\x83\xDE\x9E\xDF\x9F\xD8\x98\xD9\x99\xD4\x94:",
    "Sectors to search: "};
//  开始查找 ,  结束查找 ,  从File .
inline constexpr Label kStartSearchButton{" \xC4\x84\xC5\x85\xCC\x8C\xCE\x8E ", "  Search  "};
inline constexpr Label kEndSearchButton{" \xC6\x86\xC7\x87\xCC\x8C\xCE\x8E ", "   Stop   "};
inline constexpr Label kFromFileButton{
    " \xD3\x93"
    "File ",
    " <-File "};
// 查找... and the place of the percentage.
inline constexpr Label kSearchingLine{"\xCC\x8C\xCE\x8E...     %", "Find...     %"};
//  查看扇区 : the result list's button that opens the chosen sector.
inline constexpr Label kViewSectorButton{" \xCC\x8C\xCD\x8D\xDE\x9E\xDF\x9F ", "   Open   "};

// The sector viewer, item " 查看扇区 " of the main menu: SectorViewer in viewer.cpp (the
// cycle over sectors), SectorGrid in sector_grid.cpp (the grid, its keys and mouse). All
// glyph pairs here are in block 0.
inline constexpr std::string_view kRulerDecimal = "00 01 02 03 04 05 06 07 08 09 10 11 12 13 14 15";
inline constexpr std::string_view kRulerHex = "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F";
inline constexpr std::string_view kOffsetLabel = " Offset =     ";
inline constexpr Label kHeadField{"\xD6\x96:", "Hd:"};                       // 头:
inline constexpr Label kCylinderField{"\xDB\x9B:", "Cy:"};                   // 柱:
inline constexpr Label kLbaSectorLabel{"LBA\xDE\x9E\xDF\x9F:", "LBA sec:"};  // LBA扇区:
inline constexpr std::string_view kChsMark = "CHS";                          // over "LBA"
inline constexpr Label kNextMark{"\xD1\x91\x31", "+1 "};                     // 下1
inline constexpr Label kPreviousMark{"\xD0\x90\x31", "-1 "};                 // 上1
inline constexpr Label kUnitSector{"\xDE\x9E\xDF\x9F", "sect"};              // 扇区
inline constexpr Label kUnitHead{"\xD5\x95\xD6\x96", "head"};                // 磁头
inline constexpr Label kUnitCylinder{"\xD5\x95\xDB\x9B", "cyl "};            // 磁柱
inline constexpr Label kHeadStepButton{" \xD5\x95\xD6\x96 ", " Head "};      //  磁头
inline constexpr Label kCylinderStepButton{" \xD5\x95\xDB\x9B ", " Cyl  "};  //  磁柱
inline constexpr Label kSectorStepButton{" \xDE\x9E\xDF\x9F ", " Sect "};    //  扇区
inline constexpr std::string_view kToLbaButton = " LBA ";
inline constexpr std::string_view kToChsButton = " CHS ";
// A right-pointing triangle and the radix the button switches to: 16 or 10.
inline constexpr std::string_view kToHexButton = " \x10\x31\x36 ";
inline constexpr std::string_view kToDecimalButton = " \x10\x31\x30 ";
inline constexpr Label kSaveButton{" \xCA\x8A\xCB\x8B ", " Save "};  //  保存
// Seven blanks, then 是否要保存扇区?
inline constexpr Label kSaveQuestion{
    "       \xC0\x80\xC2\x82\xC1\x81\xCA\x8A\xCB\x8B\xDE\x9E\xDF\x9F?", "      Save the sector?"};

inline constexpr std::string_view kNoDiskNotice = "No hDD ,EXit ";
inline constexpr std::string_view kPartitionTableUnreadable = "Read error: sector 0";

// The sector save dialog. 文件 and 文件名 exist only in block 1 (0x70), the rest in block 0.
inline constexpr Label kSaveTitle{"\xDE\x9E\xDF\x9F\xCA\x8A\xCB\x8B", "Transfer"};  // 扇区保存
inline constexpr Label kFileBlock1{"\xC5\x85\xC6\x86", "file"};                     // 文件
inline constexpr Label kOptionToFile{"[ ]\xCA\x8A\xCB\x8B\xDE\x9E\xDF\x9F\xCF\x8F",
                                     "[ ]Save to a "};  // [ ]保存扇区到
inline constexpr Label kOptionToSectors{
    "[ ]\xCA\x8A\xCB\x8B\xDE\x9E\xDF\x9F\xCF\x8F\xDE\x9E\xDF\x9F",
    "[ ]Copy to sector"};  // [ ]保存扇区到扇区
inline constexpr Label kOptionFromFile{"[ ]\xD3\x93    \xCA\x8A\xCB\x8B\xCF\x8F\xDE\x9E\xDF\x9F",
                                       "[ ]A      to sector"};  // [ ]从    保存到扇区
// The fourth option, plain text: the rescue of the whole disk into the file.
inline constexpr Label kOptionRescue{"[ ]Rescue the disk to the file"};
inline constexpr Label kCountFieldLabel{
    "\xC1\x81\xCA\x8A\xCB\x8B\xDE\x9E\xDF\x9F\xC3\x83\xD8\x98\xD9\x99\xC0\x80:",
    "Number of sectors: "};  // 要保存扇区的数量是:
inline constexpr Label kStartFieldLabel{"\xC4\x84\xC5\x85\xC3\x83\xDE\x9E\xDF\x9F:",
                                        "Start sect:"};  // 开始的扇区:
inline constexpr Label kEndFieldLabel{"\xCF\x8F\xC6\x86\xC7\x87\xC3\x83\xDE\x9E\xDF\x9F:",
                                      "End sector:  "};                       // 到结束的扇区:
inline constexpr Label kSaveToLabel{"\xCA\x8A\xCB\x8B\xCF\x8F:", "Target:"};  // 保存到:
inline constexpr Label kSaveToSectorLabel{"\xCA\x8A\xCB\x8B\xCF\x8F\xDE\x9E\xDF\x9F:",
                                          "To sector: "};                       // 保存到扇区:
inline constexpr Label kFileNameLabel{"\xC5\x85\xC6\x86\xC7\x87:", "File:  "};  // 文件名:, block 1
// 扇区保存Ok!!是否要离开?
inline constexpr Label kSaveDone{
    "\xDE\x9E\xDF\x9F\xCA\x8A\xCB\x8BOk!!\xC0\x80\xC2\x82\xC1\x81\xD2\x92\xC4\x84?",
    "Transfer Ok!! Exit now?"};
// 保存:    %  the transfers' progress line.
inline constexpr Label kProgressText{"\xCA\x8A\xCB\x8B:    %", "Done:    %"};
inline constexpr std::string_view kDefaultImageName = "C:\\Hdboot.dat";

}  // namespace app::labels
