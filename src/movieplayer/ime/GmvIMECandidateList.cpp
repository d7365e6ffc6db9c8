/*
 * Keeps the rows of the current candidate page and pushes them to the candidate-list movie as
 * script calls. Refresh clears the movie's list, sends the selected row, adds one row per item
 * with the members named by the last item data map, then ends with SetList. OnCommand takes the
 * movie's own commands, which change the visible count, the data map and the selected row. A call
 * does nothing unless the movie has a root and the target path is set.
 */
#include "movieplayer/ime/GmvIMECandidateList.h"

#include <cstdlib>
#include <cstring>

#include "movieplayer/core/GmvMovieRoot.h"
#include "movieplayer/text/GmvIMEManager.h"

// A name other than these two leaves `out` as it was, so a data-map name the item lacks keeps
// whatever its reused slot held.
void GmvIMECandidateItem::GetMember(GmvHostValue* out, const GString& name) const {
    if (!out) return;
    if (name == "Value") {
        out->type = GmvHostValue::String;
        out->payload.text = text_.ToCStr();
    } else if (name == "ID") {
        out->type = GmvHostValue::Number;
        out->payload.d = double(id_);
    }
}

const GmvIMECandidateList::Command* GmvIMECandidateList::GetCommandTable() {
    static const Command table[] = {{Command_OnInitialize, "CandidateList_OnInitialize"},
                                    {Command_OnSetVisibleCount, "CandidateList_OnSetVisibleCount"},
                                    {Command_OnSetItemDataMap, "CandidateList_OnSetItemDataMap"},
                                    {Command_OnItemSelect, "CandidateList_OnItemSelect"},
                                    {0, nullptr}};
    return table;
}

void GmvIMECandidateList::SetPath(const char* path) {
    path_ = path ? path : "";
    // A null or empty path leaves listPath_ empty, which turns CallOnList and Refresh into no-ops;
    // "menu" gives "menu.candidateList".
    listPath_ = path && *path ? GString((std::string(path) + ".candidateList").c_str()) : GString();
}

void GmvIMECandidateList::AddItem(const char* text) {
    // Rows are numbered by their place on the page: the movie gets them back as "ID".
    items_.push_back(GCountedRef<GmvIMECandidateItem>::Adopt(new GmvIMECandidateItem(text, uint32_t(items_.size()))));
}

void GmvIMECandidateList::CallAt(const GString& target, const char* name, const char* format,
                                 const std::vector<GASHostValue>& args) {
    GmvMovieRoot* root = GmvIMEManager::RootOf(movie_);
    if (!root || target.IsEmpty()) return;
    // `name` carries its own leading dot: ".RemoveList" on "menu" calls "menu.RemoveList".
    const std::string path = std::string(target.ToCStr()) + name;
    root->InvokeTypedText(path.c_str(), format, args);
}

void GmvIMECandidateList::Call(const char* name, const char* format, const std::vector<GASHostValue>& args) {
    CallAt(path_, name, format, args);
}

void GmvIMECandidateList::CallOnList(const char* name, const char* format, const std::vector<GASHostValue>& args) {
    CallAt(listPath_, name, format, args);
}

void GmvIMECandidateList::Refresh() {
    GmvMovieRoot* root = GmvIMEManager::RootOf(movie_);
    if (listPath_.IsEmpty() || !root) return;
    CallOnList(".ClearList");
    // The selected row goes to the movie before any row is added, and SetList comes only after the
    // last Add.
    CallOnList(".SelectDataItem", "%d", {GASHostValue::Of(selected_)});
    const std::string add = std::string(listPath_.ToCStr()) + ".Add";
    for (const auto& item : items_) {
        // values_ is reused for every item; each slot is filled from the member at the same place
        // in names_.
        for (size_t i = 0; i < names_.size(); ++i) item->GetMember(&values_[i], names_[i]);
        root->InvokeArgsText(add.c_str(), values_.data(), uint32_t(values_.size()));
    }
    CallOnList(".SetList");
}

bool GmvIMECandidateList::OnCommand(MovieImpl*, int32_t id, const char*, const char* parameter) {
    const char* p = parameter ? parameter : "";
    switch (id) {
    case Command_OnSetVisibleCount:
        // strtol gives 0 for a parameter that is not a number.
        visibleCount_ = int32_t(std::strtol(p, nullptr, 10));
        Refresh();
        return true;
    case Command_OnSetItemDataMap: {
        names_.clear();
        values_.clear();
        const size_t length = std::strlen(p);
        if (length) {
            // The first character is never a separator.
            size_t from = 0;
            // Commas and colons both split, and reaching the end of the string closes the last
            // name: "Value,ID" gives "Value" then "ID". Two separators in a row add an empty name.
            for (size_t i = 1; i <= length; ++i) {
                if (i < length && p[i] != ',' && p[i] != ':') continue;
                names_.emplace_back(std::string(p + from, i - from).c_str());
                from = i + 1;
            }
        }
        // Exactly one value slot per name, as Refresh expects when it indexes both vectors
        // together.
        values_.resize(names_.size());
        return true;
    }
    case Command_OnItemSelect: selected_ = int32_t(std::strtol(p, nullptr, 10)); return true;
    default: return false;
    }
}
