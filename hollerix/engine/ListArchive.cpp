#include "ListArchive.h"

#include "ArchiveReader.h"
#include "ArchiveWriter.h"
#include "ListExtension.h"
#include "TargetBlock.h"

#include <vector>

namespace {

const QByteArray listClass = QByteArrayLiteral("CItemList");
const QByteArray itemClass = QByteArrayLiteral("CItem");

bool writeItem(ArchiveWriter &ar, const CItem &item)
{
    ar.beginObject(itemClass);
    ar.writeInt32(item.m_bLastOk);
    ar.writeInt32(item.m_nKind);
    if (!ar.writeString(item.m_strAddress))
        return false;
    ar.writeInt32(item.m_nPort);
    return true;
}

CItem readItemFields(ArchiveReader &ar)
{
    CItem item;
    item.m_bLastOk = ar.readInt32();
    item.m_nKind = ar.readInt32();
    item.m_strAddress = ar.readString();
    item.m_nPort = ar.readInt32();
    return item;
}

} // namespace

std::optional<QByteArray> ListArchive::write(const CItemList &list)
{
    ArchiveWriter ar;
    ar.beginObject(listClass);
    ar.writeInt32(list.m_bPopupAlert);
    if (!ar.writeString(list.m_strSoundFile) || !ar.writeString(list.m_strExecuteCommand))
        return std::nullopt;
    ar.writeInt32(list.m_nPeriod);
    ar.writeInt32(list.m_bStartAutomatically);
    ar.writeInt32(list.m_nLogMode);
    if (!ar.writeString(list.m_strLogFile))
        return std::nullopt;
    ar.writeCount(quint32(list.count()));
    for (const auto &item : list) {
        if (!writeItem(ar, *item))
            return std::nullopt;
    }
    return ar.data() + ListExtension::write(list) + TargetBlock::write(list);
}

ListArchive::ReadResult ListArchive::read(ByteSource &source)
{
    ReadResult result;
    try {
        ArchiveReader ar(source, {listClass, itemClass});
        const auto top = ar.readObjectTag();
        if (top.kind == ArchiveReader::ObjectTag::Kind::Null) {
            result.status = ReadResult::Status::NoObject;
            return result;
        }
        if (top.kind != ArchiveReader::ObjectTag::Kind::New || top.className != listClass)
            throw ArchiveFormatError{};

        auto list = std::make_unique<CItemList>();
        list->m_bPopupAlert = ar.readInt32();
        list->m_strSoundFile = ar.readString();
        list->m_strExecuteCommand = ar.readString();
        list->m_nPeriod = ar.readInt32();
        list->m_bStartAutomatically = ar.readInt32();
        list->m_nLogMode = ar.readInt32();
        list->m_strLogFile = ar.readString();
        qint64 textBytes = list->m_strSoundFile.size() + list->m_strExecuteCommand.size() + list->m_strLogFile.size();
        if (textBytes > maxTextBytes)
            throw ArchiveFormatError{};

        // Object number of every target read, for records that refer back;
        // the numbers count up from 1, so a plain array holds them.
        std::vector<int> itemIndex;
        const quint32 count = ar.readCount();
        if (count > maxTargets)
            throw ArchiveFormatError{};
        for (quint32 i = 0; i < count; ++i) {
            const auto tag = ar.readObjectTag();
            if (tag.kind == ArchiveReader::ObjectTag::Kind::Null || tag.className != itemClass)
                throw ArchiveFormatError{};
            if (tag.kind == ArchiveReader::ObjectTag::Kind::New) {
                if (tag.objectNumber >= itemIndex.size())
                    itemIndex.resize(size_t(tag.objectNumber) + 1, 0);
                itemIndex[tag.objectNumber] = list->count();
                list->append(std::make_unique<CItem>(readItemFields(ar)));
            } else {
                // The same object twice in one list: the list owns each of
                // its targets, so it gets a copy rather than a shared one.
                const int original = tag.objectNumber < itemIndex.size() ? itemIndex[tag.objectNumber] : 0;
                list->append(CItem(list->at(original)));
            }
            textBytes += list->at(list->count() - 1).m_strAddress.size();
            if (textBytes > maxTextBytes)
                throw ArchiveFormatError{};
        }
        // What follows the list object is read only as far as the blocks of
        // the added settings and of the targets' checks could reach;
        // anything else there is ignored.
        const QByteArray tail = ar.readUpTo(ListExtension::maxBlock + TargetBlock::maxBlock);
        ListExtension::read(tail, *list);
        TargetBlock::read(tail.mid(ListExtension::blockSize(tail)), *list);
        result.status = ReadResult::Status::Loaded;
        result.list = std::move(list);
    } catch (const ArchiveFormatError &) {
        result.status = ReadResult::Status::FormatError;
    } catch (const ArchiveReadError &e) {
        result.status = ReadResult::Status::ReadError;
        result.osError = e.osError;
    }
    return result;
}
