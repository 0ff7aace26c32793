// TEncoderLinkEntity (class id 34, entity type 29): a reference to one video encoder entity (EncoderGuid),
// from which a fresh encoder entity can be built. The replicator leaves it alone.
//
// Stream form of this level: EncoderGuid (tag 8, when present), this level's with-timestamps flag, then
// its timestamp.
#pragma once

#include <cstdint>
#include <memory>

#include "core/entity.h"

class TEncoderLinkEntity : public TEntity {
public:
    static constexpr uint32_t kClassId = kClassEncoderLinkEntity;
    static constexpr uint32_t kEntityType = 29;
    // The entity type of the encoder a link names.
    static constexpr uint32_t kEncoderEntityType = 1;

    // A null reference, zero timestamp; the group is not present.
    explicit TEncoderLinkEntity(const GUID& guid, uint32_t entityType = kEntityType);
    // The base copy, then EncoderGuid and its timestamp.
    TEncoderLinkEntity(const TEncoderLinkEntity& other) = default;
    ~TEncoderLinkEntity() override = default;

    bool Stream(TTypedStream& stream, bool bWrite, uint32_t flags) override;
    bool IsReplicated() const override { return false; }
    bool CastTo(uint32_t classId, void** out) override;
    // The base entity's result, whatever this level took.
    bool CopyFrom(const TEntity& src, bool bStampNow) override;
    uint32_t Reconcile(const TEntity& other, TEntity& reply) override;

    const GUID& GetEncoderGuid() const { return EncoderGuid; }
    // Marks the group present; the timestamp is not touched.
    void SetEncoderGuid(const GUID& encoder);
    // EncoderGuid and its timestamp only: no presence bit, no header.
    void AssignLink(const TEncoderLinkEntity& other) { CopyLink(*this, other); }
    static void CopyLink(TEncoderLinkEntity& destination, const TEncoderLinkEntity& source);

    // A new entity of the encoder's type (kEncoderEntityType) with EncoderGuid as its GUID and this link's
    // Name (marked present); null when the factory cannot build one.
    std::unique_ptr<TEntity> CreateEncoderEntity() const;

    const TDateTime& GetEncoderGuidTimestamp() const { return EncoderGuidTimestamp; }
    void SetEncoderGuidTimestamp(TDateTime t) { EncoderGuidTimestamp = t; }

protected:
    GUID EncoderGuid = GUID_NULL;
    TDateTime EncoderGuidTimestamp;

private:
    static const TFieldGroupLevel<TEncoderLinkEntity>& FieldGroups();
};
