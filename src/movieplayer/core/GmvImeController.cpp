#include "movieplayer/core/GmvImeController.h"

GmvImeController::~GmvImeController() = default;

bool GmvImeController::IsBoundTo(const MovieImpl* movie) const { return IsMovieActive(movie); }

// Both gaining and losing the keyboard make the movie the active one: the manager keeps
// its movie until another one takes the keyboard.
void GmvImeController::OnMovieFocus(MovieImpl* movie, bool) { SetActiveMovie(movie); }

void GmvImeController::Unbind() { ClearActiveMovie(); }

uint32_t GmvImeController::HandleInputEvent(MovieImpl* movie, const GmvInputEvent& event) {
    return HandleIMEEvent(movie, event);
}

void GmvImeController::OnMousePress(MovieImpl* movie, GmvScriptCharacter* pressed) {
    OnCharacterPressed(movie, pressed);
}

GmvScriptCharacter* GmvImeController::RedirectFocus(MovieImpl* movie, GmvScriptCharacter* old, GmvScriptCharacter* next,
                                                    GmvScriptCharacter* target) {
    return OnFocusChange(movie, old, next, target);
}

void GmvImeController::Rebind(MovieImpl* movie) { OnMovieFocus(movie, true); }
