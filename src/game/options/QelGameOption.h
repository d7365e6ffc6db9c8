#pragma once
// The one record of the player's options: camera, name pads and interface display, screen
// mode and resolution, graphic quality and its levels, sound, battle-message filters, the
// interface window layout, the login screen's saved accounts and the chat font size.
//
// Two files in the client's base folder carry it:
// - "option": a chunked file with every field, each in a chunk of its own tag (the
//   authoritative store);
// - "graphic.ini": the screen and quality settings as text, for the updater and for editing
//   by hand; read after "option", so its values win.
// Both are written through a temporary file renamed over the old one, so a save that fails
// part-way leaves the previous file.
#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "common/string/MoString.h"

struct QelDisplayModeSize {
    uint32_t width = 0;
    uint32_t height = 0;
};

class QelGameOption {
public:
    static constexpr uint32_t kVersionTag = 0x1002;
    static constexpr uint32_t kMagicTag = 0x1001;
    static constexpr uint32_t kVersion = 1;
    static constexpr uint32_t kMagic = 0x20050415;
    static constexpr uint32_t kWindowPositionsTag = 0x94;
    static constexpr uint32_t kSavedAccountTag = 0x11128;
    static constexpr uint32_t kChatFontSizeTag = 0x200;
    static constexpr uint32_t kHdrTag = 0x61;
    static constexpr size_t kMaxSavedAccounts = 10;
    // A saved account name keeps at most this many units when read.
    static constexpr size_t kAccountNameUnits = 31;
    // The window layout text keeps at most this many units when read.
    static constexpr size_t kWindowPositionUnits = 65535;
    static constexpr size_t kBattleFilterCount = 19;
    static constexpr size_t kGraphicLevelCount = 8;

    // Every field at its default; becomes Instance().
    QelGameOption();
    // A working copy (the settings windows edit one); it does not become Instance().
    QelGameOption(const QelGameOption& other) = default;
    QelGameOption& operator=(const QelGameOption& other) = default;
    virtual ~QelGameOption();

    static QelGameOption* Instance();

    // Reads "option" (when present) and then "graphic.ini" (always) from the base folder of
    // the client properties. Answers whether "option" could be opened.
    bool LoadGameOption();
    // Writes "option" and "graphic.ini"; true only when both were written (each failure is
    // logged). Negative camera values and zero screen sizes are corrected first.
    bool SaveGameOption();

    // Looks for a display mode of exactly this size among the render device's; when there
    // is one, makes it the full-screen size and answers true. False without a render device.
    bool SetSupportedResolution(uint32_t width, uint32_t height);
    // The same over a given list of modes.
    bool SetSupportedResolution(uint32_t width, uint32_t height, std::span<const QelDisplayModeSize> modes);
    // Selects an existing name and answers false; refuses an eleventh; otherwise appends the
    // name, selects it and answers true.
    bool AddSavedAccount(const MoString& name);
    void RemoveSavedAccount(size_t index);
    // Stores the HDR option and, while the render device exists, switches its HDR to the
    // value (it then builds its HDR resources again).
    void SetHdr(uint8_t value);

    // Asks the interface for the window layout just before a save writes it.
    void SetWindowPositionRefresh(std::function<void(QelGameOption&)> refresh) { refreshWindows_ = std::move(refresh); }
    // The settings window's working copy while it is open (null when closed): the name-pad
    // getters below answer from it unless asked for the saved value, so the world previews a
    // change before it is confirmed.
    void SetPreview(const QelGameOption* workingCopy) { preview_ = workingCopy; }

    uint8_t GetOwnNamePad(bool saved) const { return Flag(&QelGameOption::ownNamePad, saved); }
    uint8_t GetPlayersNamePad(bool saved) const { return Flag(&QelGameOption::playersNamePad, saved); }
    uint8_t GetNpcNamePad(bool saved) const { return Flag(&QelGameOption::npcNamePad, saved); }
    uint8_t GetMonsterNamePad(bool saved) const { return Flag(&QelGameOption::monsterNamePad, saved); }
    uint8_t GetOwnNamePadDetail(bool saved) const { return Flag(&QelGameOption::ownNamePadDetail, saved); }
    uint8_t GetPlayersNamePadDetail(bool saved) const { return Flag(&QelGameOption::playersNamePadDetail, saved); }
    uint8_t GetNpcNamePadDetail(bool saved) const { return Flag(&QelGameOption::npcNamePadDetail, saved); }
    uint8_t GetMonsterNamePadDetail(bool saved) const { return Flag(&QelGameOption::monsterNamePadDetail, saved); }
    uint8_t GetMonsterNamePadIcon(bool saved) const { return Flag(&QelGameOption::monsterNamePadIcon, saved); }
    uint8_t GetPlayersNamePadExtra(bool saved) const { return Flag(&QelGameOption::playersNamePadExtra, saved); }
    uint8_t GetClassMarksShown(bool saved) const { return Flag(&QelGameOption::classMarksShown, saved); }

    float cameraRotationSpeed = 30.0f;
    float cameraZoom = 150.0f;
    uint8_t ownNamePad = 1;
    uint8_t playersNamePad = 1;
    uint8_t npcNamePad = 1;
    uint8_t monsterNamePad = 1;
    uint8_t ownNamePadDetail = 1;
    uint8_t playersNamePadDetail = 1;
    uint8_t npcNamePadDetail = 1;
    uint8_t monsterNamePadDetail = 1;
    uint8_t monsterNamePadIcon = 0;
    uint8_t partyDisplay = 1;
    uint8_t playersNamePadExtra = 1;
    uint8_t localPlayerFlag = 1;
    // Checks 3 to 6, which the server is told about.
    std::array<uint8_t, 4> serverChecks = {1, 1, 1, 1};
    uint8_t displayCheck10 = 1;
    uint8_t displayCheck17 = 1;
    uint32_t mouseMode = 1;
    uint8_t displayCheck16 = 1;
    uint8_t useSavedWindowPositions = 0;
    uint8_t displayCheck18 = 1;
    uint8_t questShortcutShown = 0;
    uint16_t interfaceScaleMode = 0;
    uint8_t shortcutTextsShown = 0;
    // Help tab, contents card and tips: shown until the player hides them.
    uint8_t helpShown = 1;
    std::array<uint8_t, 3> displayChecks24To26 = {0, 0, 0};
    uint16_t screenWidth = 1280;
    uint16_t screenHeight = 1024;
    uint32_t windowWidth = 1024;
    uint32_t windowHeight = 768;
    uint8_t fullScreen = 0;
    int32_t graphicQuality = 3;  // 0 very low .. 4 very high
    uint8_t userQuality = 0;
    uint16_t gamma = 50;
    uint16_t antiAliasing = 0;
    uint16_t anisotropy = 0;
    uint16_t treeDistance = 3;
    uint16_t plantsRange = 2;
    uint16_t objectRange = 2;
    uint16_t textureQuality = 0;
    uint16_t characterShadow = 2;
    uint16_t effectEmission = 1;
    uint16_t bumpQuality = 1;
    uint16_t groupQuality = 0;
    // Set only from "graphic.ini"; the graphic settings window applies the preset once.
    uint8_t qualityChanged = 0;
    uint8_t verticalSync = 0;
    uint8_t tripleBuffering = 0;
    uint8_t hdr = 1;
    uint8_t tabCameraRotation = 0;
    std::array<uint16_t, kGraphicLevelCount> graphicLevels = {3, 3, 3, 3, 3, 3, 4, 0};
    uint8_t backgroundMusic = 1;
    uint16_t backgroundMusicVolume = 70;
    uint8_t soundEffects = 1;
    uint16_t soundEffectVolume = 70;
    uint8_t surroundSound = 1;
    std::array<uint8_t, kBattleFilterCount> battleFilters;
    uint32_t language = 0;
    uint8_t mainMenuFlag = 0;
    uint8_t minimapRotation = 0;
    uint8_t skillAutoQuickSlot = 1;
    MoString windowPositions;
    std::vector<MoString> savedAccounts;
    uint8_t rememberAccount = 0;
    int32_t selectedAccount = -1;
    uint8_t quickSlotLock = 0;
    uint16_t chatFontSize = 5;
    // The talk balloons' size options: the flag chooses the first pair of offsets, else the
    // second. Not kept in the option file; these values are the one place they are set.
    uint8_t balloonFlag = 0;
    // Whether players' name pads show their class marks; like the balloon options, not kept
    // in the option file.
    uint8_t classMarksShown = 1;
    std::array<int16_t, 2> balloonOffset1 = {0, 0};
    std::array<int16_t, 2> balloonOffset2 = {0, 0};
    // The offsets the flag chooses, of the one option record ((0, 0) without one).
    static std::array<int16_t, 2> TalkBalloonOffsets();

private:
    uint8_t Flag(uint8_t QelGameOption::*field, bool saved) const {
        return saved || !preview_ ? this->*field : preview_->*field;
    }
    bool WriteOptionFile(const MoString& path);
    bool WriteGraphicIni(const MoString& path) const;
    void ReadOptionFile(const uint8_t* data, size_t size);
    void ReadGraphicIni(const MoString& path);

    std::function<void(QelGameOption&)> refreshWindows_;
    const QelGameOption* preview_ = nullptr;
};
