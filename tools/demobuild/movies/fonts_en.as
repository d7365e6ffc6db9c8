// The demo's English font movie, "fonts_en": no script of its own; its font is the one
// swfc embeds for the static text the demo builder places on it, which the game's font set-up
// adds to the font library.
stop();
