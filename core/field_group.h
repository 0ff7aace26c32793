// The field-group mechanism of the entity classes: "a value, its presence bit and (most groups) its
// timestamp", declared once per class level and used for Stream, CopyFrom and Reconcile alike.
//
// A class level lists its groups in merge order (the order CopyFrom and Reconcile visit them) and its
// stream form as steps (values, its own with-timestamps flag, timestamps), in a private static member
// function (so that the table may name protected members), and builds its virtual operations from the
// helpers at the end of this file (its constructor stores its class id with SetClassId):
//
//   const TFieldGroupLevel<TSiteEntity>& TSiteEntity::FieldGroups() {
//       static const TFieldGroup<TSiteEntity> groups[] = {
//           FieldGroup<TSiteEntity, &TSiteEntity::User, &TSiteEntity::UserTimestamp>(TFieldMask::kUserField),
//           FieldGroup<TSiteEntity, &TSiteEntity::SiteURL,
//           &TSiteEntity::SiteURLTimestamp>(TFieldMask::kSiteURLField)};
//       static constexpr auto form = StandardStreamForm<2>();
//       static const TFieldGroupLevel<TSiteEntity> level = {groups, form};
//       return level;
//   }
//   bool TSiteEntity::Stream(TTypedStream& s, bool w, uint32_t f) {
//       return StreamLevel<TSiteEntity, TEntity>(*this, s, w, f, FieldGroups());
//   }
//   ... CopyLevel, ReconcileLevel and CastLevel likewise.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

#include "core/date_time.h"
#include "core/entity.h"
#include "core/stream_field.h"
#include "core/typed_stream.h"

// One field group of class E.
template <class E>
struct TFieldGroup {
    using Stream = void (*)(E& entity, TTypedStream& stream, bool bWrite, uint32_t flags);
    using Copy = void (*)(E& dst, const E& src);

    uint32_t bit;
    // Null for a group without a timestamp.
    TDateTime E::*timestamp;
    // Writes or reads the value; flags are the ones the level was given.
    Stream stream;
    // Copies the value (CopyFrom, and Reconcile in both directions unless reconcileCopy is set).
    Copy copy;
    // Reconcile's copy where it differs from CopyFrom's.
    Copy reconcileCopy = nullptr;
    // The second part of a value that travels in two places of the level's form (SecondValueStep).
    Stream secondStream = nullptr;

    constexpr TFieldGroup StreamedBy(Stream s) const {
        TFieldGroup g = *this;
        g.stream = s;
        return g;
    }
    constexpr TFieldGroup CopiedBy(Copy c) const {
        TFieldGroup g = *this;
        g.copy = c;
        return g;
    }
    constexpr TFieldGroup ReconciledBy(Copy c) const {
        TFieldGroup g = *this;
        g.reconcileCopy = c;
        return g;
    }
    // A value streamed in two parts: first at its ValueStep, second at its SecondValueStep.
    constexpr TFieldGroup StreamedInTwoPartsBy(Stream first, Stream second) const {
        TFieldGroup g = *this;
        g.stream = first;
        g.secondStream = second;
        return g;
    }
};

namespace field_group_detail {

template <class M>
struct Member;
template <class C, class V>
struct Member<V C::*> {
    using Class = C;
    using Value = V;
};

template <class E, auto M>
void StreamMember(E& entity, TTypedStream& stream, bool bWrite, uint32_t flags) {
    StreamField(stream, entity.*M, bWrite, flags);
}

template <class E, auto M>
void CopyMember(E& dst, const E& src) {
    dst.*M = src.*M;
}

}  // namespace field_group_detail

// The group of bit `bit` holding member Value, streamed in its natural element and copied by assignment,
// with member Timestamp as its timestamp (nullptr: none). E is the class level that owns the group. A
// member without a natural element (a container of records) must be given its stream with StreamedBy.
template <class E, auto Value, auto Timestamp = nullptr>
constexpr TFieldGroup<E> FieldGroup(uint32_t bit) {
    TDateTime E::*timestamp = nullptr;
    if constexpr (!std::is_null_pointer_v<decltype(Timestamp)>) timestamp = Timestamp;
    typename TFieldGroup<E>::Stream stream = nullptr;
    using V = typename field_group_detail::Member<decltype(Value)>::Value;
    if constexpr (NaturalElement<V>) stream = &field_group_detail::StreamMember<E, Value>;
    return {bit, timestamp, stream, &field_group_detail::CopyMember<E, Value>};
}

// One step of a class level's stream form.
struct TFieldStep {
    enum Kind : uint8_t { kValue, kAlwaysValue, kFlag, kTimestamp, kGroupFlag, kSecondValue };
    Kind kind;
    uint8_t group;  // index into the level's groups
};
constexpr TFieldStep ValueStep(uint8_t group) {
    return {TFieldStep::kValue, group};
}
// The second part of a group streamed in two parts (TFieldGroup::StreamedInTwoPartsBy), when present.
constexpr TFieldStep SecondValueStep(uint8_t group) {
    return {TFieldStep::kSecondValue, group};
}
// A value that travels whether or not its group is present (its timestamp still only when present): a
// reader takes it into the entity and leaves the group's presence as the mask says.
constexpr TFieldStep AlwaysValueStep(uint8_t group) {
    return {TFieldStep::kAlwaysValue, group};
}
constexpr TFieldStep TimestampStep(uint8_t group) {
    return {TFieldStep::kTimestamp, group};
}
inline constexpr TFieldStep kFlagStep = {TFieldStep::kFlag, 0};
// The level's flag as part of one group: written and read only while that group is present. Without it,
// the flags the entity is written with decide whether the timestamps that follow travel.
constexpr TFieldStep GroupFlagStep(uint8_t group) {
    return {TFieldStep::kGroupFlag, group};
}
// A level without a flag of its own leaves kFlagStep out of its form: its timestamps travel when the
// writer's flags ask for them; a reader follows the base entity's flag (see StreamLevel).

// The common stream form: the values of the present groups in merge order, the level's own
// with-timestamps flag, then the timestamps in the same order.
template <size_t N>
constexpr std::array<TFieldStep, 2 * N + 1> StandardStreamForm() {
    std::array<TFieldStep, 2 * N + 1> steps{};
    for (size_t i = 0; i < N; ++i) {
        steps[i] = ValueStep(static_cast<uint8_t>(i));
        steps[N + 1 + i] = TimestampStep(static_cast<uint8_t>(i));
    }
    steps[N] = kFlagStep;
    return steps;
}

// The with-timestamps flag: one element of tag 12, written from the low byte of flags (1 when it is
// exactly 1, else 0); the byte read replaces flags. True when timestamps follow: only for a 1.
bool StreamTimestampFlag(TTypedStream& stream, bool bWrite, uint32_t& flags);

template <class E>
struct TFieldGroupLevel {
    std::span<const TFieldGroup<E>> groups;
    std::span<const TFieldStep> streamForm;

    bool IsPresent(const E& entity, const TFieldGroup<E>& group) const {
        return entity.GetFieldMask().HasField(group.bit);
    }

    // This level's part of the stream form. Which groups are present is decided by the mask as already
    // written or read by the base part.
    bool Stream(E& entity, TTypedStream& stream, bool bWrite, uint32_t flags) const {
        bool withTimestamps = (flags & 0xFF) == 1;
        for (const TFieldStep& step : streamForm) {
            if (step.kind == TFieldStep::kFlag) {
                withTimestamps = StreamTimestampFlag(stream, bWrite, flags);
                continue;
            }
            const TFieldGroup<E>& group = groups[step.group];
            if (step.kind == TFieldStep::kAlwaysValue) {
                group.stream(entity, stream, bWrite, flags);
                continue;
            }
            if (!IsPresent(entity, group)) continue;
            if (step.kind == TFieldStep::kGroupFlag)
                withTimestamps = StreamTimestampFlag(stream, bWrite, flags);
            else if (step.kind == TFieldStep::kValue)
                group.stream(entity, stream, bWrite, flags);
            else if (step.kind == TFieldStep::kSecondValue)
                group.secondStream(entity, stream, bWrite, flags);
            else if (withTimestamps && group.timestamp)
                (entity.*group.timestamp).Stream(stream, bWrite, 0);
        }
        return true;
    }

    // Each group present in src: value copied, present here, timestamp copied or (bStampNow) the current
    // UTC time. src is never written.
    void Copy(E& dst, const E& src, bool bStampNow) const {
        for (const TFieldGroup<E>& group : groups) {
            if (!IsPresent(src, group)) continue;
            group.copy(dst, src);
            dst.GetFieldMask().SetField(group.bit, true);
            if (group.timestamp)
                dst.*group.timestamp = bStampNow ? TDateTime::NowUtc() : src.*group.timestamp;
        }
    }

    // Each group present in other with a timestamp: the newer copy wins. Returns true when reply received
    // a group; reply null takes nothing.
    bool Reconcile(E& self, const E& other, E* reply) const {
        bool replied = false;
        for (const TFieldGroup<E>& group : groups) {
            if (!group.timestamp || !IsPresent(other, group)) continue;
            const int64_t mine = (self.*group.timestamp).ticks;
            const int64_t theirs = (other.*group.timestamp).ticks;
            const typename TFieldGroup<E>::Copy copy = group.reconcileCopy ? group.reconcileCopy : group.copy;
            if (mine < theirs) {
                copy(self, other);
                self.GetFieldMask().SetField(group.bit, true);
                self.*group.timestamp = other.*group.timestamp;
            } else if (mine > theirs && reply) {
                copy(*reply, self);
                reply->GetFieldMask().SetField(group.bit, true);
                reply->*group.timestamp = self.*group.timestamp;
                replied = true;
            }
        }
        return replied;
    }
};

// On reading: flags with the with-timestamps flag that the entity at the read position was written with,
// its first element (the base entity's flag, which a writer sets from the flags every level is given). The
// bytes are only looked at; anything else there is left for the base entity's read to refuse.
uint32_t PeekEntityTimestampFlag(TTypedStream& stream, uint32_t flags);

// A class level's Stream: the base part, then this level's. A reader takes the flags the entity was
// written with, so that a part without a flag of its own reads what the writer wrote, whatever flags the
// reader was given.
template <class E, class Base>
bool StreamLevel(E& self, TTypedStream& stream, bool bWrite, uint32_t flags,
                 const TFieldGroupLevel<E>& level) {
    if (!bWrite) flags = PeekEntityTimestampFlag(stream, flags);
    self.Base::Stream(stream, bWrite, flags);
    return level.Stream(self, stream, bWrite, flags);
}

// A class level's CopyFrom: the base part; then, when src is of this class, this level's groups (true);
// otherwise the base part's result.
template <class E, class Base>
bool CopyLevel(E& self, const TEntity& src, bool bStampNow, const TFieldGroupLevel<E>& level) {
    const bool baseResult = self.Base::CopyFrom(src, bStampNow);
    const E* source = EntityCast<E>(src);
    if (!source) return baseResult;
    level.Copy(self, *source, bStampNow);
    return true;
}

// A class level's Reconcile: the base part, then, when other is of this class, this level's groups;
// kReconcileReply when any level wrote into reply.
template <class E, class Base>
uint32_t ReconcileLevel(E& self, const TEntity& other, TEntity& reply, const TFieldGroupLevel<E>& level) {
    uint32_t result = self.Base::Reconcile(other, reply);
    const E* theirs = EntityCast<E>(other);
    if (!theirs) return result;
    if (level.Reconcile(self, *theirs, EntityCast<E>(reply))) result = kReconcileReply;
    return result;
}

// A class level's CastTo: its own class id gives the object itself; any other goes to the base.
template <class E, class Base>
bool CastLevel(E& self, uint32_t classId, void** out) {
    if (classId == E::kClassId) {
        *out = &self;
        return true;
    }
    return self.Base::CastTo(classId, out);
}
