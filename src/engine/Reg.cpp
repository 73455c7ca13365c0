/*
 * Wraps registry handles in CReg, a reference-counted owner of one CCountedRegKey. Constructors
 * and CreateOrOpenKey start a count of 1, copies and assignment count up, and Release counts down
 * and closes and frees the key at zero. Every failing registry call becomes a CRegException
 * carrying the place and the system's code. The value helpers accept only the DWORD and string
 * types they can write.
 */
#include "engine/Reg.h"

#include <new>

#include "platform/Format.h"
#include "platform/WinError.h"

std::u16string CWin32Exception::GetErrorMessage() const {
    // The code prints as a signed int: 5 gives "ErrMsg: CReg::SetValue()  ErrCode: 5".
    return FormatText(u"ErrMsg: %s  ErrCode: %d", m_where.c_str(), static_cast<int>(m_errorCode));
}

void CCountedRegKey::Close() {
    const uint32_t e = RegCloseKey(m_hKey);
    // The handle is cleared before the throw so the key is never closed twice.
    m_hKey = nullptr;
    if (e != 0) throw CReg::CRegException(u"CCountedRegKey::Close()", e);
}

CReg::CReg(HKEY root, std::u16string_view subKey, uint32_t access, const char16_t* machineName) {
    // The connected root is needed only for the opening.
    CRegKeyHandle connected;
    if (machineName != nullptr) {
        if (const uint32_t e = RegConnectRegistry(machineName, root, connected.Receive())) {
            throw CRegException(u"CReg::CReg() - RegConnectRegistry", e);
        }
    }
    HKEY key = nullptr;
    const uint32_t e =
        RegOpenKeyEx(connected.IsOpen() ? connected.Get() : root, subKey, 0, access, &key);
    if (e != 0) throw CRegException(u"CReg::CReg(HKEY hKey ...)", e);
    // With closeOnFailure set, the key just opened is closed when the counter cannot be allocated.
    m_pKey = NewCCountedRegKey(key, true);
}

CReg::CReg(const CReg& other) : m_pKey(other.m_pKey) {
    if (m_pKey) m_pKey->m_nRefCount.fetch_add(1);
}

CReg& CReg::operator=(const CReg& other) {
    if (this != &other) {
        // Counting up first keeps a key shared by both alive while this side lets go.
        if (other.m_pKey) other.m_pKey->m_nRefCount.fetch_add(1);
        Release();
        m_pKey = other.m_pKey;
    }
    return *this;
}

CReg::~CReg() {
    Release();
}

void CReg::Release() {
    if (m_pKey == nullptr) return;
    // fetch_sub returns the count before it: with two holders, the first release leaves 1 and only
    // the second closes the key.
    if (m_pKey->m_nRefCount.fetch_sub(1) == 1) {
        try {
            m_pKey->Close();
        } catch (...) {
            // Release runs from destructors; a key that will not close is still let go of.
        }
        delete m_pKey;
    }
    m_pKey = nullptr;
}

CCountedRegKey* CReg::NewCCountedRegKey(HKEY key, bool closeOnFailure) {
    // The nothrow new turns a failed allocation into a CRegException instead of std::bad_alloc.
    auto* counted = new (std::nothrow) CCountedRegKey(key);
    if (counted == nullptr) {
        if (closeOnFailure) RegCloseKey(key);
        throw CRegException(u"CReg::NewCCountedRegKey()", kErrorNotEnoughMemory);
    }
    return counted;
}

CReg CReg::CreateOrOpenKey(std::u16string_view subKey, uint32_t* disposition,
                           const char16_t* className, uint32_t options, uint32_t access,
                           const void* security) {
    uint32_t localDisposition = 0;
    // A caller that passes no disposition still gives the registry a place to write it.
    if (disposition == nullptr) disposition = &localDisposition;
    HKEY key = nullptr;
    if (const uint32_t e = RegCreateKeyEx(GetHandle(), subKey, className, options, access, security,
                                          &key, disposition)) {
        throw CRegException(u"CReg::CreateOrOpenKey()", e);
    }
    return CReg(NewCCountedRegKey(key, true));
}

void CReg::QueryValue(std::u16string_view name, uint32_t& value) {
    uint32_t type = 0;
    uint32_t size = 0;
    // The first query passes no buffer and learns only the type and size.
    if (const uint32_t e = RegQueryValueEx(GetHandle(), name, &type, nullptr, &size)) {
        throw CRegException(u"CReg::QueryValue()", e);
    }
    if (type != REG_DWORD && type != REG_DWORD_BIG_ENDIAN) return;
    // A DWORD type of any size but 4 throws with code 0.
    if (size != sizeof value) throw CRegException(u"CReg::QueryValue()", 0);
    if (const uint32_t e = RegQueryValueEx(GetHandle(), name, &type, &value, &size)) {
        throw CRegException(u"CReg::QueryValue()", e);
    }
}

void CReg::SetValue(std::u16string_view name, uint32_t value, uint32_t type) {
    if (type != REG_DWORD && type != REG_DWORD_BIG_ENDIAN) {
        throw CRegException(u"CReg::SetValue()", kErrorInvalidFlags);
    }
    if (const uint32_t e = RegSetValueEx(GetHandle(), name, type, &value, sizeof value)) {
        throw CRegException(u"CReg::SetValue()", e);
    }
}

void CReg::SetValue(std::u16string_view name, std::u16string_view text, uint32_t type) {
    if (type != REG_SZ && type != REG_EXPAND_SZ) {
        throw CRegException(u"CReg::SetValue()", kErrorInvalidFlags);
    }
    // A string_view need not end in zero, so a terminated copy is written; "abc" takes 2 × (3 + 1)
    // = 8 bytes.
    const std::u16string terminated(text);  // written with its terminating zero
    const auto size = static_cast<uint32_t>(2 * (terminated.size() + 1));
    if (const uint32_t e = RegSetValueEx(GetHandle(), name, type, terminated.c_str(), size)) {
        throw CRegException(u"CReg::SetValue()", e);
    }
}

void CReg::DeleteValue(std::u16string_view name) {
    if (const uint32_t e = RegDeleteValue(GetHandle(), name)) {
        throw CRegException(u"CReg::DeleteValue()", e);
    }
}
