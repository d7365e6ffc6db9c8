#pragma once
// The candidates of the current page as the candidate-list movie draws them: the items, the
// row to select and which item members, in which order, each row of the movie takes. The
// movie is told about them through calls on its list clip.
#include <cstdint>
#include <vector>

#include "movieplayer/kernel/GRefCount.h"
#include "movieplayer/kernel/GString.h"
#include "movieplayer/script/GASGlobalCalls.h"
#include "movieplayer/script/GmvHostValue.h"

class MovieImpl;

class GmvIMECandidateItem : public GRefCountNTSImpl {
public:
    GmvIMECandidateItem(const char* text, uint32_t id) : text_(text ? text : ""), id_(id) {}
    // "Value" is the text, "ID" the row; other members leave `out` as it was.
    void GetMember(GmvHostValue* out, const GString& name) const;
    const GString& GetText() const { return text_; }

private:
    GString text_;
    uint32_t id_;
};

class GmvIMECandidateList {
public:
    enum : int32_t {
        Command_OnInitialize = 240,
        Command_OnSetVisibleCount = 242,
        Command_OnSetItemDataMap = 243,
        Command_OnItemSelect = 246,
    };
    struct Command {
        int32_t id;
        const char* name;
    };
    // Ends with id 0.
    static const Command* GetCommandTable();

    void SetMovie(MovieImpl* movie) { movie_ = movie; }
    MovieImpl* GetMovie() const { return movie_; }
    // The candidate-list level's path; the list clip is ".candidateList" in it.
    void SetPath(const char* path);
    const GString& GetPath() const { return path_; }
    void SetSelected(int32_t row) { selected_ = row; }
    int32_t GetSelected() const { return selected_; }
    void Clear() { items_.clear(); }
    void AddItem(const char* text);
    size_t GetItemCount() const { return items_.size(); }
    const std::vector<GString>& GetMemberNames() const { return names_; }
    int32_t GetVisibleCount() const { return visibleCount_; }

    void Refresh();
    bool OnCommand(MovieImpl* movie, int32_t id, const char* name, const char* parameter);

    // `name` appended to the level's path (or the list clip's), called with `args` as the
    // format types them. Nothing without a movie or a path.
    void Call(const char* name, const char* format = "", const std::vector<GASHostValue>& args = {});
    void CallOnList(const char* name, const char* format = "", const std::vector<GASHostValue>& args = {});

private:
    void CallAt(const GString& target, const char* name, const char* format, const std::vector<GASHostValue>& args);

    MovieImpl* movie_ = nullptr;
    GString path_;
    GString listPath_;
    std::vector<GString> names_;
    std::vector<GmvHostValue> values_;
    int32_t visibleCount_ = 0;
    std::vector<GCountedRef<GmvIMECandidateItem>> items_;
    int32_t selected_ = -1;
};
