#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Registry.h"

// A failed operating-system call: where it failed and the system's error code (0 when the
// failure has none).
class CWin32Exception {
public:
    CWin32Exception(std::u16string where, uint32_t errorCode)
        : m_where(std::move(where)), m_errorCode(errorCode) {}
    virtual ~CWin32Exception() = default;

    // "ErrMsg: <where>  ErrCode: <code>", for diagnostic output only.
    virtual std::u16string GetErrorMessage() const;

    const std::u16string& GetWhere() const { return m_where; }
    uint32_t GetErrorCode() const { return m_errorCode; }

private:
    std::u16string m_where;
    uint32_t m_errorCode;
};

// Holds an open key; what closing it means is left to the holder.
class CRegKeyHolder {
public:
    virtual void Close() = 0;
    virtual ~CRegKeyHolder() = default;
};

// One open registry key shared by several CReg objects. Created with a count of 1.
class CCountedRegKey : public CRegKeyHolder {
public:
    explicit CCountedRegKey(HKEY key) : m_hKey(key) {}
    CCountedRegKey(const CCountedRegKey&) = delete;
    CCountedRegKey& operator=(const CCountedRegKey&) = delete;

    // Closes the handle; throws CReg::CRegException when the registry refuses.
    void Close() override;
    ~CCountedRegKey() override = default;

    HKEY m_hKey;
    std::atomic<int32_t> m_nRefCount{1};
};

// One open registry key, shared by reference count when copied or assigned and closed when its
// last holder lets go. Every failure is thrown as CReg::CRegException.
class CReg {
public:
    class CRegException : public CWin32Exception {
    public:
        using CWin32Exception::CWin32Exception;
    };

    // Opens subKey below root; with a machine name, below that computer's root.
    CReg(HKEY root, std::u16string_view subKey, uint32_t access,
         const char16_t* machineName = nullptr);
    // Adopts a counted key (its count already includes this holder).
    explicit CReg(CCountedRegKey* key) : m_pKey(key) {}
    CReg(const CReg& other);
    CReg& operator=(const CReg& other);
    ~CReg();

    CReg CreateOrOpenKey(std::u16string_view subKey, uint32_t* disposition = nullptr,
                         const char16_t* className = u"", uint32_t options = 0,
                         uint32_t access = KEY_ALL_ACCESS, const void* security = nullptr);

    static CCountedRegKey* NewCCountedRegKey(HKEY key, bool closeOnFailure);

    // A REG_DWORD or REG_DWORD_BIG_ENDIAN value of 4 bytes is read into value as stored; a
    // value of another type leaves it unchanged.
    void QueryValue(std::u16string_view name, uint32_t& value);
    void SetValue(std::u16string_view name, uint32_t value, uint32_t type);
    void SetValue(std::u16string_view name, std::u16string_view text, uint32_t type);
    void DeleteValue(std::u16string_view name);

    // Lets go of the key; the object then holds none.
    void Release();

    HKEY GetHandle() const { return m_pKey ? m_pKey->m_hKey : nullptr; }

private:
    CCountedRegKey* m_pKey = nullptr;
};
