/*
 * Turns the arguments of each ctel callback into a JSON object with fixed field names and hands
 * it, with the slot's name, to one sink as an Event. EventHandlers walks the slot table in
 * ctel_messages.def and pairs each slot by name with its Print function, so a new slot that has a
 * callable needs a printer here before the file compiles. Owned arguments are moved through the
 * callable into the printer, which copies their contents into JSON and releases them when it
 * returns; raw pointers and spans are only read. All the callables share the sink, so it lives as
 * long as the last of them.
 */
#include "events.h"

#include <cstring>
#include <memory>

namespace cli {

std::string CloseReasonName(int32_t reason) {
    switch (reason) {
        case MSGIO_CLOSE_LOCAL: return "local";
        case MSGIO_CLOSE_PEER: return "peer";
        case MSGIO_CLOSE_ERROR: return "error";
        default: return std::to_string(reason);
    }
}

// A null record becomes JSON null, so the key that holds it stays in the event. The printers rely
// on this when a call comes without one or both records.
Json CallInfoJson(const ctel_CallInfo *c) {
    if (c == nullptr) return nullptr;
    return Json{{"call_id", c->callId},
                {"kind", c->kind},
                {"tag", c->tag},
                {"param1", c->param1},
                {"param2", c->param2},
                {"short_text", Latin1(c->shortText)},
                {"long_text", Latin1(c->longText)}};
}

Json CallTimeJson(const ctel_CallTime *t) {
    if (t == nullptr) return nullptr;
    return Json{{"day", t->day},       {"month", t->month},   {"year", t->year},
                {"hour", t->hour},     {"minute", t->minute}, {"span", t->span},
                {"extra1", t->extra1}, {"extra2", t->extra2}};
}

Json AlarmJson(const ctel_AlarmClock &a) {
    return Json{{"index", a.index},       {"setting1", a.setting1}, {"setting2", a.setting2},
                {"setting3", a.setting3}, {"setting4", a.setting4}, {"text", Latin1(a.text)},
                {"name", Latin1(a.name)}};
}

namespace {

// 2 * count bytes as on the wire: little-endian 16-bit values.
Json Values(const uint8_t *bytes, uint16_t count) {
    Json out = Json::array();
    // count is in values, not bytes, so bytes must hold twice as many. The bytes 01 00 34 12 with
    // a count of 2 give 1 and 4660. Joining them by hand gives the same numbers on any host byte
    // order and needs no alignment.
    for (uint16_t i = 0; bytes != nullptr && i < count; ++i)
        out.push_back(static_cast<unsigned>(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
    return out;
}

Json DataJson(const DataStruct *data) {
    if (data == nullptr) return nullptr;
    return Hex(ctel::Bytes(data));
}

// One printer per slot, named after its event: the event's fields.
Json PrintClosed(int32_t reason, int32_t err) {
    return {{"reason", CloseReasonName(reason)}, {"errno", err}};
}

// An id of -1 marks a notice. The int parameter can hold it beside the full 16-bit range of ids,
// where a uint16_t would turn it into 65535.
Json PrintUserCreate(int userId, uint16_t code, ctel::UniqueString name) {
    return {{"user_id", userId},
            {"notice", userId == -1},
            {"code", code},
            {"name", Latin1(name.get())}};
}

Json PrintUserList(uint16_t count, ctel::UniqueUserArray users) {
    Json list = Json::array();
    for (const ctel_UserEntry &u : ctel::Entries(users, count))
        list.push_back({{"id", u.id}, {"name", Latin1(u.name)}});
    // The daemon's own number: the array's header holds it (ctel.h); the
    // library kept only this application's users and user 0.
    const uint16_t announced = users ? (users.get() - 1)->id : 0;
    // count covers the entries listed here, so it can be smaller than announced: 2 against 5 when
    // three users were left out. The header sits one element before the first and exists only when
    // there is an array, which is why the null test guards that read.
    return {{"count", count}, {"announced", announced}, {"users", std::move(list)}};
}

Json PrintUserRemove(int userId, uint16_t code) {
    return {{"user_id", userId}, {"notice", userId == -1}, {"code", code}};
}

Json PrintUserRename(int userId, uint16_t code, ctel::UniqueString name) {
    return {{"user_id", userId},
            {"notice", userId == -1},
            {"code", code},
            {"name", Latin1(name.get())}};
}

Json PrintUserGetName(uint16_t userId, uint16_t code, ctel::UniqueString name) {
    return {{"user_id", userId}, {"code", code}, {"name", Latin1(name.get())}};
}

Json PrintRegister(uint16_t userId, uint16_t code) { return {{"user_id", userId}, {"code", code}}; }

Json PrintGetProfile(uint8_t p0, uint8_t p1, uint16_t code) {
    return {{"profile0", p0}, {"profile1", p1}, {"code", code}};
}

Json PrintPhonePreferences(uint8_t count, ctel::UniqueMSNArray msns, ctel::UniqueMSNArray texts,
                           uint8_t byte0, ctel::UniqueString text, uint16_t value22, uint8_t byte24,
                           uint8_t byte25, uint16_t value26, uint8_t byte28) {
    // An MSN entry is its leading byte followed by the number.
    Json list = Json::array();
    const auto numbers = ctel::Entries(msns);
    const auto names = ctel::Entries(texts);
    // The numbers decide how many entries there are. A number with no text at its index gets null,
    // so a shorter texts array is not read past its end.
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        // Reverses MsnEntry in commands_users.cpp: 0x02 followed by 5550101 gives lead 2 and
        // number 5550101. The cast keeps a lead of 200 from showing as -56 where char is signed.
        const char *m = numbers[i];
        list.push_back({{"lead", static_cast<uint8_t>(m[0])},
                        {"number", Latin1(m + 1)},
                        {"text", i < names.size() ? Latin1(names[i]) : Json(nullptr)}});
    }
    // The six values in the order a request gives them (pref1 to pref6, as
    // the simulator answers them), the text first.
    return {{"count", count},     {"msns", std::move(list)}, {"text", Latin1(text.get())},
            {"byte0", byte0},     {"value22", value22},      {"byte24", byte24},
            {"value26", value26}, {"byte25", byte25},        {"byte28", byte28}};
}

Json PrintDial(uint8_t b0, uint8_t b1, uint16_t code, uint8_t b2) {
    return {{"byte0", b0}, {"byte1", b1}, {"code", code}, {"byte2", b2}};
}

Json PrintConnectInd(ctel::UniqueString text, ctel::UniqueCallInfo c1, ctel::UniqueCallInfo c2,
                     uint8_t t1, uint16_t t2, uint8_t t3) {
    return {{"text", Latin1(text.get())},
            {"call1", CallInfoJson(c1.get())},
            {"call2", CallInfoJson(c2.get())},
            {"tail1", t1},
            {"tail2", t2},
            {"tail3", t3}};
}

Json PrintEvent19(uint16_t value, uint8_t b0) { return {{"value", value}, {"byte0", b0}}; }

Json PrintCallInfo(uint8_t b0, uint8_t b1, uint16_t code, ctel::UniqueCallInfo c1,
                   ctel::UniqueCallInfo c2, ctel::UniqueString text) {
    return {{"byte0", b0},
            {"byte1", b1},
            {"code", code},
            {"call1", CallInfoJson(c1.get())},
            {"call2", CallInfoJson(c2.get())},
            {"text", Latin1(text.get())}};
}

// The double braces make an object even for a single field; {"progress", progress} alone would
// build a two-element array.
Json PrintCallProgress(uint8_t progress) { return {{"progress", progress}}; }

Json PrintListInfo(int notice, int list, uint16_t count, uint8_t info) {
    return {{"notice", notice != 0}, {"list_index", list}, {"entry_count", count}, {"info", info}};
}

Json PrintListRemove(int list, uint16_t entry) {
    return {{"list_index", list}, {"entry_index", entry}};
}

Json PrintListEntry(int list, uint16_t entry, ctel::UniqueString t1, ctel::UniqueString t2,
                    ctel::UniqueString t3, ctel::UniqueCallTime time, uint8_t entryByte,
                    uint32_t entryValue) {
    return {{"list_index", list},        {"entry_index", entry},
            {"text1", Latin1(t1.get())}, {"text2", Latin1(t2.get())},
            {"text3", Latin1(t3.get())}, {"time", CallTimeJson(time.get())},
            {"entry_byte", entryByte},   {"entry_value", entryValue}};
}

Json PrintListWrite(int list, uint16_t entryId) {
    return {{"list_index", list}, {"entry_id", entryId}};
}

Json PrintEvent51(uint8_t b0) { return {{"byte0", b0}}; }

Json PrintMenu(ctel::UniqueString title, ctel::UniqueString text, uint8_t x, uint8_t y) {
    return {{"title", Latin1(title.get())}, {"text", Latin1(text.get())}, {"x", x}, {"y", y}};
}

Json PrintNoRingtime(uint16_t a, uint16_t b, uint8_t c, uint16_t d, uint16_t e, uint8_t f) {
    return {{"a", a}, {"b", b}, {"c", c}, {"d", d}, {"e", e}, {"f", f}};
}

Json PrintNoRingtimeWrite(uint16_t value) { return {{"value", value}}; }

Json PrintTextPair(uint8_t b0, ctel::UniqueString t1, ctel::UniqueString t2) {
    return {{"byte0", b0}, {"text1", Latin1(t1.get())}, {"text2", Latin1(t2.get())}};
}

Json PrintByteRecord(uint8_t b0, ctel::UniqueByteRecord r) {
    // Stays null when no record came, so the event keeps its record key either way.
    Json rec = nullptr;
    if (r)
        rec = {{"byte0", r->byte0},   {"byte1", r->byte1},   {"value1", r->value1},
               {"value2", r->value2}, {"value3", r->value3}, {"byte5", r->byte5},
               {"byte6", r->byte6},   {"byte7", r->byte7}};
    return {{"byte0", b0}, {"record", std::move(rec)}};
}

Json PrintDatedText(uint16_t a, uint8_t b, uint16_t c, ctel::UniqueCallTime time,
                    ctel::UniqueString text) {
    return {{"a", a},
            {"b", b},
            {"c", c},
            {"time", CallTimeJson(time.get())},
            {"text", Latin1(text.get())}};
}

Json DataBlockJson(const DataStruct *data) {
    return {{"length", ctel::Bytes(data).size()}, {"data", DataJson(data)}};
}

Json PrintVoiceData(ctel::UniqueData data) { return DataBlockJson(data.get()); }

Json PrintUserUserData(ctel::UniqueData data) { return DataBlockJson(data.get()); }

Json PrintEvent102(uint8_t value) { return {{"value", value}}; }

Json PrintMailAccounts(std::vector<ctel::UniqueMailAccount> accounts) {
    Json list = Json::array();
    for (const auto &m : accounts) {
        // An empty owner is left out of the list but still counts: three accounts with one empty
        // give a count of 3 and two entries. PrintRSSConfig, PrintAlarmClock and
        // PrintDiversionList follow the same rule for null entries.
        if (!m) continue;
        list.push_back({{"lead", m->lead},
                        {"trail1", m->trail1},
                        {"trail2", m->trail2},
                        {"number", m->number},
                        {"word", m->word},
                        {"values", Values(m->values, m->valueCount)},
                        {"text1", Latin1(m->text1)},
                        {"text2", Latin1(m->text2)},
                        {"text3", Latin1(m->text3)},
                        {"text4", Latin1(m->text4)}});
    }
    return {{"count", accounts.size()}, {"accounts", std::move(list)}};
}

Json PrintRSSConfig(std::vector<ctel::UniqueRSSConfig> entries) {
    Json list = Json::array();
    for (const auto &f : entries) {
        if (!f) continue;
        list.push_back({{"lead", f->lead},
                        {"trail1", f->trail1},
                        {"number", f->number},
                        {"values", Values(f->values, f->valueCount)},
                        {"text1", Latin1(f->text1)},
                        {"text2", Latin1(f->text2)}});
    }
    return {{"count", entries.size()}, {"entries", std::move(list)}};
}

// The span does not own its records. Their fields are copied into the JSON, so nothing refers to
// them after the return.
Json PrintAlarmClock(std::span<const ctel_AlarmClock *const> alarms) {
    Json list = Json::array();
    for (const ctel_AlarmClock *a : alarms)
        if (a != nullptr) list.push_back(AlarmJson(*a));
    return {{"count", alarms.size()}, {"alarms", std::move(list)}};
}

Json PrintSnoop(uint16_t value) { return {{"value", value}}; }

Json PrintTamMonitor(uint32_t value) { return {{"value", value}}; }

Json PrintDiversionList(std::span<const ctel_Diversion *const> diversions) {
    Json list = Json::array();
    for (const ctel_Diversion *d : diversions) {
        if (d == nullptr) continue;
        list.push_back({{"lead", d->lead},
                        {"word", d->word},
                        {"second", d->second},
                        {"third", d->third},
                        {"text1", Latin1(d->text1)},
                        {"text2", Latin1(d->text2)},
                        {"text3", Latin1(d->text3)}});
    }
    return {{"count", diversions.size()}, {"diversions", std::move(list)}};
}

Json PrintText(const char *text) { return {{"text", Latin1(text)}}; }

// Here tail2 comes before tail1, unlike the order in PrintConnectInd. Both are uint8_t, so the
// compiler would not notice a swap.
Json PrintEvent89(uint8_t tail2, uint8_t tail1, ctel::UniqueString text, ctel::UniqueCallInfo c1,
                  ctel::UniqueCallInfo c2) {
    return {{"tail2", tail2},
            {"tail1", tail1},
            {"text", Latin1(text.get())},
            {"call1", CallInfoJson(c1.get())},
            {"call2", CallInfoJson(c2.get())}};
}

// The frame is lent and may be shorter than its length field says:
// only its header is shown.
Json PrintError(int32_t code, const uint8_t *frame) {
    Json f = nullptr;
    // Reads bytes 0 to 3 and nothing more, so a non-null frame must have at least four. The length
    // is little-endian: 2c 01 shows as 300. It is printed but not used to read on.
    if (frame != nullptr)
        f = {{"length", frame[0] | (frame[1] << 8)}, {"type", frame[2]}, {"class", frame[3]}};
    return {{"code", code}, {"code_name", ErrorName(code)}, {"frame", std::move(f)}};
}

// An event without fields still reaches the sink, with {} and not null as its data.
Json PrintEvent131() { return Json::object(); }

// Sets the callable of slot I to print its event; a reserved slot has none.
template <std::size_t I, class Callable, class Printer>
void SetPrinter(Callable &callable, const std::shared_ptr<EventSink> &out, Printer print) {
    // The branch is discarded at compile time for a reserved slot, so its callable is left as it
    // was and no printer is needed for it.
    if constexpr (ctel::slot::Info<I>::shape != ctel::Shape::reserved) {
        // Arguments are taken by value and moved on, so ownership passes to the printer without a
        // copy. Each callable holds its own reference to the sink, and the sink runs inside the
        // callback, before it returns.
        callable = [out, print](auto... args) {
            (*out)(Event{std::string(ctel::slot::Info<I>::name), print(std::move(args)...)});
        };
    }
}

}  // namespace

// sink must hold a function: it is called without a test, and calling an empty std::function
// throws. Index, member and printer name come from the same table row, so a slot cannot be paired
// with another slot's printer.
ctel::Handlers EventHandlers(EventSink sink) {
    // One shared object and not a copy per slot, so a sink that carries state sees the events of
    // all slots in that one state.
    auto out = std::make_shared<EventSink>(std::move(sink));
    ctel::Handlers h;
    // Every slot that has a callable: its printer's fields, under its name.
#define CTEL_SLOT(index, member, name, shape, parameters) \
    SetPrinter<index>(h.member, out, [](auto... args) { return Print##name(std::move(args)...); });
#include "ctel_messages.def"
    return h;
}

}  // namespace cli
