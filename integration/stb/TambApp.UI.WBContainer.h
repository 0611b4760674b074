#pragma once
// The embedded browser's client site and the script connector: page script
// calls public methods of a module object (the end point, normally the form
// holding the browser) by name through window.external, and forms run
// script in the page or call a page function by name.
#include "Tamb.UI.Dispatch.h"
#include "Tamb.UI.WebBrowser.h"

#include <QHash>
#include <QMetaMethod>
#include <QObject>

#include <memory>
#include <vector>

// One method page script has asked for.
struct TDispatchInfo {
    // The name as the page asked for it, upper-cased.
    QString FMethodName;
    DISPID FDispatchId = DISPID_UNKNOWN;
    // The method and the class that declares it.
    QMetaMethod FMethod;
    const QMetaObject* FDeclaringClass = nullptr;
};

// IDispatch over the meta-object of the end point's class. Reference counts
// are not kept: whoever creates the connector owns it.
class TWBScriptConnector final : public IDispatch {
public:
    TWBScriptConnector(QObject* AEndPoint, TWebBrowser* ABrowser);
    ~TWBScriptConnector() override;

    // Forgets every identifier handed out so far; AEndPoint must be given.
    void SetEndPoint(QObject* AEndPoint);
    QObject* EndPoint() const { return FEndPoint; }

    HRESULT QueryInterface(TInterfaceId AIid, void** AObject) override;
    std::int32_t AddRef() override { return 1; }
    std::int32_t Release() override { return 1; }
    HRESULT GetTypeInfoCount(unsigned& ACount) override;
    HRESULT GetTypeInfo(unsigned AIndex, unsigned ALocale, void** AInfo) override;
    HRESULT GetIDsOfNames(const QStringList& ANames, int ACount, unsigned ALocale, DISPID* ADispIds) override;
    HRESULT Invoke(DISPID ADispId, unsigned ALocale, std::uint16_t AFlags, TDispParams* AParams, QVariant* AResult,
                   TExcepInfo* AExcepInfo, unsigned* AArgErr) override;

    // The identifier of the reserved name "ALERT".
    static constexpr DISPID AlertDispId = -2;

private:
    void InvokeMethod(const TDispatchInfo& AInfo, const QVariantList& AArgs, QVariant& AResult);
    void InvokeReserved(DISPID ADispId, const QVariantList& AArgs, QVariant& AResult);

    TWebBrowser* FBrowser;
    QObject* FEndPoint = nullptr;
    const QMetaObject* FEndPointRttiType = nullptr;
    std::vector<std::unique_ptr<TDispatchInfo>> FDispatchInfos;
    QHash<QString, TDispatchInfo*> FDispatchInfoMap;
};

// The end point until a form sets its own: it has no methods.
class TWBDefaultScriptConnectorEndPoint : public QObject {
    Q_OBJECT
    Q_CLASSINFO("Unit", "TambApp.UI.WBContainer")
};

// The browser's client site and document host. Created by a form after its
// browser exists and freed when the form closes; reference counts are not
// kept.
class TWBContainer final : public IOleClientSite, public IDocHostUIHandler {
public:
    explicit TWBContainer(TWebBrowser* AHostedBrowser);
    ~TWBContainer() override;

    void SetScriptConnectorEndPoint(QObject* AEndPoint);
    TWBScriptConnector* ScriptConnector() const { return FScriptConnector.get(); }

    // IUnknown
    HRESULT QueryInterface(TInterfaceId AIid, void** AObject) override;
    std::int32_t AddRef() override { return -1; }
    std::int32_t Release() override { return -1; }
    // IOleClientSite
    HRESULT SaveObject() override;
    HRESULT GetMoniker(unsigned AAssign, unsigned AWhich, void** AMoniker) override;
    HRESULT GetContainer(void** AContainer) override;
    HRESULT ShowObject() override;
    HRESULT OnShowWindow(bool AShow) override;
    HRESULT RequestNewObjectLayout() override;
    // IDocHostUIHandler
    HRESULT ShowContextMenu(unsigned AId, const QPoint& APoint, IUnknown* ATarget, IDispatch* AObject) override;
    HRESULT GetHostInfo(TDocHostUIInfo& AInfo) override;
    HRESULT ShowUI(unsigned AId, void* AActiveObject, void* ACommandTarget, void* AFrame, void* ADoc) override;
    HRESULT HideUI() override;
    HRESULT UpdateUI() override;
    HRESULT EnableModeless(bool AEnable) override;
    HRESULT OnDocWindowActivate(bool AActivate) override;
    HRESULT OnFrameWindowActivate(bool AActivate) override;
    HRESULT ResizeBorder(const QRect& ABorder, void* AUIWindow, bool AFrameWindow) override;
    HRESULT TranslateAccelerator(void* AMessage, const void* AGroup, unsigned ACommand) override;
    HRESULT GetOptionKeyPath(QString& AKey, unsigned AReserved) override;
    HRESULT GetDropTarget(void* ADropTarget, void** ANewTarget) override;
    HRESULT GetExternal(IDispatch** ADispatch) override;
    HRESULT TranslateUrl(unsigned ATranslate, const QString& AUrl, QString& AOut) override;
    HRESULT FilterDataObject(void* AObject, void** AOut) override;

private:
    void SetBrowserClientSite(IOleClientSite* ASite);

    TWebBrowser* FHostedBrowser;
    std::unique_ptr<TWBScriptConnector> FScriptConnector;
    std::unique_ptr<TWBDefaultScriptConnectorEndPoint> FDefaultEndPoint;
};

// The browser's document; false when it has none.
bool GetPageDocument(TWebBrowser* ABrowser);
// Runs ACode in the document in ALanguage; never raises.
void RunPageScript(TWebBrowser* ABrowser, const QString& ACode, const QString& ALanguage);
// Calls the page's global function AName with AArgs and returns its value
// (false when there is no document). Arguments keep their kind: whole
// numbers, Booleans, texts, characters, floating numbers and variants
// (lists, maps, JSON values); any other kind raises "Unsupported type for
// Parameter with Index N", N counted from the last argument. Raises "This
// object does not support this method" when the page has no such function
// and "Method call unsuccessful. <description> (<source>)." when the call
// fails or gets no answer in time.
QVariant CallPageFunction(TWebBrowser* ABrowser, const QString& AName, const QVariantList& AArgs,
                          int ATimeoutMs = 10000);
