// Identifiers and names under which the library presents itself to COM and to
// the host. They are fixed by the host's installation and must never change.
#pragma once

#include "com_api.h"

namespace kv {

// Class identifier of CMBus: {E0716AB0-2FE3-4687-8B47-5654EF197D85}
inline constexpr CLSID CLSID_MBus = {
    0xE0716AB0, 0x2FE3, 0x4687, {0x8B, 0x47, 0x56, 0x54, 0xEF, 0x19, 0x7D, 0x85}};

// IMBus, the automation interface of CMBus (no members):
// {BE85B876-7C15-4BF7-87A6-1DF57D47FB9F}
inline constexpr IID IID_IMBus = {
    0xBE85B876, 0x7C15, 0x4BF7, {0x87, 0xA6, 0x1D, 0xF5, 0x7D, 0x47, 0xFB, 0x9F}};

// The type library embedded as TYPELIB 1: {9F983E95-69F6-4DCE-92AA-C1D0AB4D6F98}, 1.0
inline constexpr GUID LIBID_Kestrovalde = {
    0x9F983E95, 0x69F6, 0x4DCE, {0x92, 0xAA, 0xC1, 0xD0, 0xAB, 0x4D, 0x6F, 0x98}};

// Registry form of CLSID_MBus, as COM writes class identifiers in keys.
inline constexpr char kMBusClassIdText[] = "{E0716AB0-2FE3-4687-8B47-5654EF197D85}";
inline constexpr char kMBusProgId[] = "Kestrovalde.MBus";
// The name COM shows for the class (the default value of its CLSID key).
inline constexpr char kMBusTypeName[] = "Kestrovalde.MBus";

}  // namespace kv
