#pragma once

#include <QtGlobal>

// Tag values of the MFC object archive.
namespace ArchiveTags {
constexpr quint16 Null = 0x0000;
constexpr quint16 NewClass = 0xFFFF;
constexpr quint16 ClassFlag = 0x8000;
constexpr quint16 BigObject = 0x7FFF;
constexpr quint32 BigClassFlag = 0x80000000u;
// Class names of 64 bytes or more are refused by the reader.
constexpr quint16 MaxClassNameLength = 64;
}
