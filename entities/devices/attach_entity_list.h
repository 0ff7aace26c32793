// TAttachEntityList: the entities attached to a device (its PTZ motor, its audio devices, ...), each
// named by its GUID and entity type (TAttachedEntity), in the order they were added. Add keeps one
// reference per GUID; a list read from a stream keeps what it is given.
//
// An owned list (core/streamable_list.h): it streams as the count and the references, each as its Type
// (tag 13) and GUID (tag 8); reading replaces it, and a read that fails part-way leaves it empty. Class
// id 0: it travels only inside its device.
#pragma once

#include <cstdint>

#include "core/class_ids.h"
#include "core/guid.h"
#include "core/guid_list.h"
#include "core/streamable_list.h"

class TAttachedEntity {
public:
    TAttachedEntity() = default;
    TAttachedEntity(const GUID& guid, uint32_t type) : Type(type), Guid(guid) {}
    TAttachedEntity(const TAttachedEntity& other) = default;
    TAttachedEntity& operator=(const TAttachedEntity& other) = default;
    virtual ~TAttachedEntity() = default;

    // Type (tag 13), then the GUID (tag 8). True; malformed input throws.
    virtual bool Stream(TTypedStream& stream, bool bWrite, uint32_t flags);

    // The attached entity's type.
    uint32_t Type = kEntityTypeNone;
    TGuid Guid;
};

class TAttachEntityList : public TStreamableList<TAttachedEntity> {
public:
    // A position that names no reference (what Find answers when the GUID is not listed) is GetCount().

    TAttachEntityList() : TStreamableList<TAttachedEntity>(0) {}
    TAttachEntityList(const TAttachEntityList& other) = default;
    TAttachEntityList& operator=(const TAttachEntityList& other) {
        Assign(other);
        return *this;
    }

    // With replaceType, first deletes every reference of that type; without it, false when the GUID is
    // listed already (under any type). Then false for the null GUID; otherwise appends {type, guid}: true.
    bool Add(uint32_t type, const GUID& guid, bool replaceType);
    // Add(type, GUID, false) for each reference of other, in order. True.
    bool AddAll(const TAttachEntityList& other);
    // Deletes the first reference to guid; false when there is none.
    bool Remove(const GUID& guid);
    // Deletes every reference of that type. True.
    bool RemoveType(uint32_t type);
    // The position of the first reference to guid, or GetCount().
    uint32_t Find(const GUID& guid) const;
    // out = the GUID of the first reference of that type (null GUID when there is none); whether there is.
    bool GetGuidOfType(uint32_t type, TGuid& out) const;
    // Offers the GUID of every reference of that type to out (TGuidList::Add); how many were offered.
    uint32_t EnumGuidsOfType(uint32_t type, TGuidList& out) const;
    // The GUIDs of all references, the null GUID left out, in list order.
    TGuidList GetGuids() const;
};
