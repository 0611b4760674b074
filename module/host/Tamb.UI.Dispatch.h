#pragma once
// The browser control's object interfaces, as the module answers them: a
// late-bound dispatch interface (page script calling a host object by name),
// the client site and the document host handler. Our own minimal
// declarations: result codes keep their usual values, arguments travel as
// variants, and interfaces are found with QueryInterface by a small id.
#include "Tamb.Core.h"

#include <QPoint>
#include <QRect>
#include <QStringList>
#include <QVariant>

#include <cstdint>

using HRESULT = std::int32_t;
using DISPID = std::int32_t;

namespace TambHResult {
constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80070005u);
constexpr HRESULT DISP_E_MEMBERNOTFOUND = static_cast<HRESULT>(0x80020003u);
constexpr HRESULT DISP_E_UNKNOWNNAME = static_cast<HRESULT>(0x80020006u);
} // namespace TambHResult

// Flags of IDispatch::Invoke.
constexpr std::uint16_t DISPATCH_METHOD = 1;
constexpr std::uint16_t DISPATCH_PROPERTYGET = 2;
// The identifier of a name nobody knows.
constexpr DISPID DISPID_UNKNOWN = -1;

// What QueryInterface can be asked for.
enum class TInterfaceId { IUnknown, IDispatch, IOleClientSite, IDocHostUIHandler, IOleObject };

// The arguments of one Invoke. As the browser control passes them, the
// page's last argument comes first: rgvarg[0] is the last one.
struct TDispParams {
    QVariantList rgvarg;
    int cNamedArgs = 0;
};

// What a failed call tells its caller.
struct TExcepInfo {
    std::uint16_t wCode = 0;
    QString bstrSource;
    QString bstrDescription;
    std::int32_t scode = 0;
    void Clear() { *this = TExcepInfo(); }
};

class TAMB_API IUnknown {
public:
    virtual ~IUnknown() = default;
    virtual HRESULT QueryInterface(TInterfaceId AIid, void** AObject) = 0;
    virtual std::int32_t AddRef() = 0;
    virtual std::int32_t Release() = 0;
};

class TAMB_API IDispatch : public IUnknown {
public:
    virtual HRESULT GetTypeInfoCount(unsigned& ACount) = 0;
    virtual HRESULT GetTypeInfo(unsigned AIndex, unsigned ALocale, void** AInfo) = 0;
    // One identifier per name goes to ADispIds (room for ANames.size()).
    virtual HRESULT GetIDsOfNames(const QStringList& ANames, int ACount, unsigned ALocale, DISPID* ADispIds) = 0;
    // AResult, AExcepInfo and AArgErr may be null.
    virtual HRESULT Invoke(DISPID ADispId, unsigned ALocale, std::uint16_t AFlags, TDispParams* AParams,
                           QVariant* AResult, TExcepInfo* AExcepInfo, unsigned* AArgErr) = 0;
};

class TAMB_API IOleClientSite : public IUnknown {
public:
    virtual HRESULT SaveObject() = 0;
    virtual HRESULT GetMoniker(unsigned AAssign, unsigned AWhich, void** AMoniker) = 0;
    virtual HRESULT GetContainer(void** AContainer) = 0;
    virtual HRESULT ShowObject() = 0;
    virtual HRESULT OnShowWindow(bool AShow) = 0;
    virtual HRESULT RequestNewObjectLayout() = 0;
};

// The host's wishes for the document window.
struct TDocHostUIInfo {
    std::uint32_t cbSize = 0;
    std::uint32_t dwFlags = 0;
    std::uint32_t dwDoubleClick = 0;
};
constexpr std::uint32_t DOCHOSTUIFLAG_NO3DBORDER = 4;

class TAMB_API IDocHostUIHandler : public IUnknown {
public:
    virtual HRESULT ShowContextMenu(unsigned AId, const QPoint& APoint, IUnknown* ATarget, IDispatch* AObject) = 0;
    virtual HRESULT GetHostInfo(TDocHostUIInfo& AInfo) = 0;
    virtual HRESULT ShowUI(unsigned AId, void* AActiveObject, void* ACommandTarget, void* AFrame, void* ADoc) = 0;
    virtual HRESULT HideUI() = 0;
    virtual HRESULT UpdateUI() = 0;
    virtual HRESULT EnableModeless(bool AEnable) = 0;
    virtual HRESULT OnDocWindowActivate(bool AActivate) = 0;
    virtual HRESULT OnFrameWindowActivate(bool AActivate) = 0;
    virtual HRESULT ResizeBorder(const QRect& ABorder, void* AUIWindow, bool AFrameWindow) = 0;
    virtual HRESULT TranslateAccelerator(void* AMessage, const void* AGroup, unsigned ACommand) = 0;
    virtual HRESULT GetOptionKeyPath(QString& AKey, unsigned AReserved) = 0;
    virtual HRESULT GetDropTarget(void* ADropTarget, void** ANewTarget) = 0;
    // The object page script reaches as window.external.
    virtual HRESULT GetExternal(IDispatch** ADispatch) = 0;
    virtual HRESULT TranslateUrl(unsigned ATranslate, const QString& AUrl, QString& AOut) = 0;
    virtual HRESULT FilterDataObject(void* AObject, void** AOut) = 0;
};

// The embedded control's side: it is told its client site.
class TAMB_API IOleObject : public IUnknown {
public:
    virtual HRESULT SetClientSite(IOleClientSite* ASite) = 0;
    virtual HRESULT GetClientSite(IOleClientSite** ASite) = 0;
};
