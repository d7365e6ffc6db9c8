#pragma once
// The kind tests of the record families: yes/no questions by which game code learns what a
// row is without knowing its table (SfBDRecord::KindTest). The numbers follow the order of
// the tests in each family; a test that a row's family lacks answers no.
#include <cstdint>

// Items (group 0x06). Tests 1 to 12 belong to every item class; the equipment branch adds
// E1 to E3, the non-equipment branch N1 to N3, and 0x068d D1.
enum SfItemTest : uint32_t {
    kSfItemTest1 = 1,  // the u16 at packed offset 136 is not 1
    kSfItemTest2,      // the equipment branch (0x0601); 0x068c: not test 4
    kSfItemTest3,      // 0x068c
    kSfItemTest4,      // 0x068c: bit 0 of packed byte 304
    kSfItemTest5,      // the non-equipment branch (0x0602)
    kSfItemTest6,      // 0x0674
    kSfItemTest7,      // 0x068d
    kSfItemTest8,      // 0x066f
    kSfItemTest9,      // 0x063e
    kSfItemTest10,     // 0x0674: the u16 at packed offset 152 is 17
    kSfItemTest11,     // 0x0691
    kSfItemTest12,     // 0x068c: the u32 at packed offset 128 without its low byte is 0x0a00
    kSfItemTestE1,     // the equipment variant 0x060a
    kSfItemTestE2,     // 0x068c: bit 1 of packed byte 304
    kSfItemTestE3,     // 0x068c: packed byte 305, as a value
    kSfItemTestN1,     // the extended non-equipment class 0x0603
    kSfItemTestN2,     // 0x0664
    kSfItemTestN3,     // 0x068e
    kSfItemTestD1,     // 0x068d: no
};

// Skills (group 0x07): the five tests after the row operations.
enum SfSkillTest : uint32_t {
    kSfSkillTest14 = 14,  // the 0x0702 branch
    kSfSkillTest15,       // the passive skills: the 0x0764 branch and 0x076e
    kSfSkillTest16,       // the 0x0703 branch
    kSfSkillTest17,       // 0x0731
    kSfSkillTest18,       // 0x0737
};

// Status effects (group 0x14).
enum SfStatusTest : uint32_t {
    kSfStatusTest14 = 14,  // the 0x1401 branch
};

// Character prototypes (group 0x05): two tests of 0x0500, a third of 0x0505.
enum SfCharTest : uint32_t {
    kSfCharTest1 = 1,  // the monster and NPC prototypes (0x0533)
    kSfCharTest2,      // 0x0509
    kSfCharTest3,      // 0x0505
};

// Zones (0x0301 and 0x0302).
enum SfZoneTest : uint32_t {
    kSfZoneTest1 = 1,  // the time-attack zone 0x0302
};
