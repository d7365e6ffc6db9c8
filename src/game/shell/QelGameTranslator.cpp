/*
 * Answers the movie player's text lookups from the game's define texts. A key that begins with "$"
 * is looked up without that "$". Translate also splices in the player's bound key text, while
 * TranslateText hands back the plain define text. Both return without effect when
 * QelGame::Instance() is null.
 */
#include "game/shell/QelGameTranslator.h"

#include <string_view>

#include "game/shell/ProcessConstants.h"
#include "game/shell/QelGame.h"

namespace {

// Interface texts shorter than this are a bare key hint.
constexpr size_t kHintUnits = 3;

}  // namespace

QelGameTranslator& QelGameTranslator::Instance() {
    static QelGameTranslator translator;
    return translator;
}

void QelGameTranslator::Translate(GmvTranslateRecord* record) const {
    const QelGame* game = QelGame::Instance();
    const std::u16string_view source = record->GetKey();
    if (!game || source.empty() || source[0] != u'$') return;
    MoString text = game->GetDefineText(MoString(source.substr(1)));
    if (text.empty()) return;

    MoString key;
    if (game->GetHotKeyText(MoString(source), key)) {
        if (source == kPrayStartKey || source == kPrayCompleteKey) {
            // The prayer texts begin with a three-unit placeholder for the key.
            if (text.size() > kHintUnits) text = key + text.substr(kHintUnits);
        } else if (text.size() <= kHintUnits) {
            text = key;
        } else if (const size_t hint = text.rfind(u'('); hint != MoString::npos) {
            // Example: the text "Open map (M)" with the key text "Ctrl+M" is cut at the last "("
            // and becomes "Open map Ctrl+M"; a text with no "(" keeps its define text.
            text = text.substr(0, hint) + key;
        }
    }
    // Nothing is set until the world exists, even when a text was built above.
    if (!game->GetWorld()) return;
    record->SetResult(text.c_str(), -1);
}

bool QelGameTranslator::TranslateText(GWideTextBuffer* buffer, const char16_t* key) const {
    const QelGame* game = QelGame::Instance();
    const std::u16string_view source = key ? key : u"";
    if (source.empty() || source[0] != u'$' || !game) return false;
    MoString text = game->GetDefineText(MoString(source.substr(1)));
    if (text.empty()) return false;
    return buffer->SetText(text.c_str(), ptrdiff_t(text.size()));
}
