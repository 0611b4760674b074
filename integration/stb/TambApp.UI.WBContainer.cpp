/*
 * Bridges an embedded browser and the host program in both directions. The page reaches the host
 * through window.external: TWBContainer installs itself as the browser's client site when
 * constructed and hands out its TWBScriptConnector from GetExternal. GetIDsOfNames maps a method
 * name, ignoring case, to an identifier cached in FDispatchInfos, and Invoke converts the page's
 * arguments and calls the end point's method through its class's meta-object. In the other
 * direction, RunPageScript and CallPageFunction convert host values to JSON and call into the
 * document. Identifiers stay meaningful only until SetEndPoint replaces the end point and empties
 * the cache.
 */
#include "TambApp.UI.WBContainer.h"

#include "Tamb.Log.h"
#include "Tamb.UI.CommonDialog.h"

#include <QJsonArray>
#include <QJsonValue>

#include <cmath>

using namespace TambHResult;

namespace {
// Methods page script may call: the Q_INVOKABLE methods and public slots of
// the end point's class and of its ancestors up to the toolkit's own
// classes, whose slots (close, deleteLater, exec, ...) stay out of reach.
bool Callable(const QMetaMethod& AMethod) {
    // Private and protected members, signals and constructors are left out, so only public plain
    // methods (Q_INVOKABLE) and public slots qualify.
    return AMethod.access() == QMetaMethod::Public &&
           (AMethod.methodType() == QMetaMethod::Method || AMethod.methodType() == QMetaMethod::Slot);
}

bool ToolkitClass(const QMetaObject* AClass) {
    // A class counts as the toolkit's when its name is "Q" followed by a capital letter, as in
    // QObject or QWidget; "Quote" or "TForm" do not count, and the search in GetIDsOfNames stops
    // at the first ancestor that does.
    const char* name = AClass->className();
    return name[0] == 'Q' && name[1] >= 'A' && name[1] <= 'Z';
}

// A script double passed to a parameter of any of these kinds is cut toward zero before conversion
// in InvokeMethod.
bool IntegerKind(int ATypeId) {
    switch (ATypeId) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

// Kinds that come back to the page as an empty text: records, pointers and
// types the page has no use for.
bool OpaqueKind(QMetaType AType) {
    const auto flags = AType.flags();
    if (flags & (QMetaType::IsPointer | QMetaType::PointerToQObject | QMetaType::PointerToGadget |
                 QMetaType::IsGadget | QMetaType::TrackingPointerToQObject | QMetaType::WeakPointerToQObject |
                 QMetaType::SharedPointerToQObject))
        return true;
    // Ids at or above User cover every registered custom type, so a return value of such a type
    // reaches the page as an empty text.
    return AType.id() >= QMetaType::User || AType.id() == QMetaType::VoidStar;
}

QString UnitName(const QMetaObject* AClass) {
    // Walks from the class up through its ancestors, so a derived class's own "Unit" entry wins
    // over an inherited one; it is used only for the error description in Invoke.
    for (const QMetaObject* c = AClass; c; c = c->superClass()) {
        const int i = c->indexOfClassInfo("Unit");
        if (i >= 0)
            return QString::fromLatin1(c->classInfo(i).value());
    }
    return QString();
}
} // namespace

// ---- connector --------------------------------------------------------------

TWBScriptConnector::TWBScriptConnector(QObject* AEndPoint, TWebBrowser* ABrowser)
    : FBrowser(ABrowser), FEndPoint(AEndPoint) {
    // A null end point leaves FEndPointRttiType null; GetIDsOfNames then answers E_NOTIMPL for
    // every name but ALERT.
    if (AEndPoint)
        FEndPointRttiType = AEndPoint->metaObject();
}

TWBScriptConnector::~TWBScriptConnector() {
    // The map holds raw pointers into FDispatchInfos, so it is emptied before the vector that owns
    // them.
    FDispatchInfoMap.clear();
    FDispatchInfos.clear();
}

void TWBScriptConnector::SetEndPoint(QObject* AEndPoint) {
    if (!AEndPoint)
        throw ETambException(QStringLiteral("脚本连接器的调用端点不能为空"));
    // The cached methods belong to the old end point's class, so the cache is emptied and
    // numbering starts again at 0.
    FDispatchInfoMap.clear();
    FDispatchInfos.clear();
    FEndPoint = AEndPoint;
    FEndPointRttiType = AEndPoint->metaObject();
}

HRESULT TWBScriptConnector::QueryInterface(TInterfaceId AIid, void** AObject) {
    if (!AObject)
        return E_POINTER;
    // IUnknown and IDispatch are answered with the same pointer, and no reference is counted.
    if (AIid == TInterfaceId::IUnknown || AIid == TInterfaceId::IDispatch) {
        *AObject = static_cast<IDispatch*>(this);
        return S_OK;
    }
    *AObject = nullptr;
    return E_NOINTERFACE;
}

HRESULT TWBScriptConnector::GetTypeInfoCount(unsigned& ACount) {
    ACount = 0;
    return E_NOTIMPL;
}

HRESULT TWBScriptConnector::GetTypeInfo(unsigned, unsigned, void** AInfo) {
    if (AInfo)
        *AInfo = nullptr;
    return E_NOTIMPL;
}

HRESULT TWBScriptConnector::GetIDsOfNames(const QStringList& ANames, int, unsigned, DISPID* ADispIds) {
    if (!ADispIds || ANames.isEmpty())
        return E_POINTER;
    // Only the first name counts.
    ADispIds[0] = DISPID_UNKNOWN;
    // Names are matched upper-cased, so "getName", "GETNAME" and "GetName" share one identifier.
    // The first match wins: the end point's class is searched before its ancestors and, within a
    // class, by lowest method index.
    const QString key = ANames.first().toUpper();
    // ALERT is answered even without an end point and hides any end point method of that name.
    if (key == QLatin1String("ALERT")) {
        ADispIds[0] = AlertDispId;
        return S_OK;
    }
    if (!FEndPoint)
        return E_NOTIMPL;
    try {
        // A name asked for before gets its cached identifier without a new search.
        if (TDispatchInfo* known = FDispatchInfoMap.value(key)) {
            ADispIds[0] = known->FDispatchId;
            return S_OK;
        }
        // The end point's class first, then its ancestors.
        for (const QMetaObject* c = FEndPointRttiType; c && !ToolkitClass(c); c = c->superClass()) {
            // methodOffset skips inherited methods, so each class offers only the ones it
            // declares; the outer loop reaches the ancestors.
            for (int i = c->methodOffset(); i < c->methodCount(); ++i) {
                const QMetaMethod m = c->method(i);
                if (!Callable(m) || QString::fromLatin1(m.name()).toUpper() != key)
                    continue;
                auto info = std::make_unique<TDispatchInfo>();
                info->FMethodName = key;
                info->FMethod = m;
                info->FDeclaringClass = c;
                // Identifiers are positions in FDispatchInfos, so the first name found gets 0 and
                // the next 1; Invoke indexes the vector with them.
                info->FDispatchId = static_cast<DISPID>(FDispatchInfos.size());
                FDispatchInfoMap.insert(key, info.get());
                ADispIds[0] = info->FDispatchId;
                FDispatchInfos.push_back(std::move(info));
                return S_OK;
            }
        }
        // A name with no callable method still returns S_OK, with DISPID_UNKNOWN left in
        // ADispIds[0].
        return S_OK;
    } catch (const std::exception& e) {
        TDebugUtils::Trace(QStringLiteral("*** ERROR:TambApp.UI.WBScriptConnector.GetIDsOfNames:: ") +
                           QString::fromUtf8(e.what()));
        return E_NOTIMPL;
    } catch (...) {
        TDebugUtils::Trace(QStringLiteral("*** ERROR:TambApp.UI.WBScriptConnector.GetIDsOfNames:: "));
        return E_NOTIMPL;
    }
}

HRESULT TWBScriptConnector::Invoke(DISPID ADispId, unsigned, std::uint16_t, TDispParams* AParams,
                                   QVariant* AResult, TExcepInfo* AExcepInfo, unsigned*) {
    const QVariantList args = AParams ? AParams->rgvarg : QVariantList();
    QVariant local;
    QVariant& result = AResult ? *AResult : local;
    // Identifiers -7 to -2 are reserved. They go to InvokeReserved and always return S_OK,
    // whatever the end point.
    if (ADispId >= -7 && ADispId <= -2) {
        InvokeReserved(ADispId, args, result);
        return S_OK;
    }
    // Any other negative identifier, or one past the cache, is unknown: with three names cached,
    // only 0, 1 and 2 pass.
    if (ADispId < 0 || ADispId >= static_cast<DISPID>(FDispatchInfos.size()))
        return DISP_E_MEMBERNOTFOUND;
    if (!FEndPoint)
        return S_OK;
    const TDispatchInfo& info = *FDispatchInfos[static_cast<size_t>(ADispId)];
    try {
        InvokeMethod(info, args, result);
    } catch (...) {
        // Failures in argument conversion or in the method itself land here. Without AExcepInfo
        // they are dropped and the page sees success.
        if (!AExcepInfo)
            return S_OK;
        AExcepInfo->Clear();
        AExcepInfo->bstrSource = QStringLiteral("TWBScriptConnector");
        try {
            // Rethrowing inside a nested try recovers the message of a std::exception. For any
            // other kind, the description stays empty.
            throw;
        } catch (const std::exception& e) {
            QString unit = UnitName(FEndPointRttiType);
            if (!unit.isEmpty())
                unit += QLatin1Char('.');
            AExcepInfo->bstrDescription = QStringLiteral("javascript 调用主程序方法[") + unit +
                                          QString::fromLatin1(FEndPointRttiType->className()) + QLatin1Char('.') +
                                          info.FMethodName + QStringLiteral("]异常, ") +
                                          QString::fromUtf8(e.what());
        } catch (...) {
        }
        // After the failure is recorded it is logged and a generic error box is shown, and S_OK is
        // still returned, so the page script carries on.
        AExcepInfo->scode = 0;
        TLoggerUtils::Error(QStringLiteral("*** TambApp.UI.WBScriptConnector:: ") + AExcepInfo->bstrDescription,
                            false);
        TCommonDialog::ShowErrorMessage(QStringLiteral("非常抱歉，系统未知故障，请联系运营服务团队"));
    }
    return S_OK;
}

// The reserved name: ALERT shows its first argument in the host's message
// box; the other reserved identifiers do nothing.
void TWBScriptConnector::InvokeReserved(DISPID ADispId, const QVariantList& AArgs, QVariant&) {
    if (ADispId != AlertDispId || AArgs.isEmpty())
        return;
    // The page's first argument is the last element.
    const QVariant& first = AArgs.last();
    TCommonDialog::ShowMessage(first.toString());
}

void TWBScriptConnector::InvokeMethod(const TDispatchInfo& AInfo, const QVariantList& AArgs, QVariant& AResult) {
    const QMetaMethod& m = AInfo.FMethod;
    const int count = m.parameterCount();
    // argv has one slot for the return value and ten for arguments, so a method with more than ten
    // parameters is refused before any slot is filled.
    if (count > 10)
        throw ETambException(QStringLiteral("方法[%1]的参数太多").arg(AInfo.FMethodName));
    // argv points into values, so the vector is sized once here and never grows; it must outlive
    // the meta-call below.
    std::vector<QVariant> values(static_cast<size_t>(count));
    void* argv[11] = {nullptr};
    for (int i = 0; i < count; ++i) {
        const QMetaType type = m.parameterMetaType(i);
        // The page's arguments arrive last first.
        const qsizetype at = AArgs.size() - 1 - i;
        QVariant v;
        // With three page arguments, parameter 0 reads AArgs[2]. A parameter beyond the page's
        // arguments (at negative), or one given a null argument, gets a default value of its type,
        // such as 0 or an empty text.
        if (at >= 0 && at < AArgs.size() && !AArgs[at].isNull())
            v = AArgs[at];
        if (!v.isValid()) {
            // A QVariant parameter with nothing passed gets an invalid QVariant rather than a
            // typed default.
            v = type.id() == QMetaType::QVariant ? QVariant() : QVariant(type);
        } else if (type.id() != QMetaType::QVariant) {
            // Script numbers arrive as doubles: whole-number parameters take
            // them cut toward zero.
            if (IntegerKind(type.id()) && (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float))
                v = QVariant(static_cast<qint64>(std::trunc(v.toDouble())));
            // A value already of the parameter's type is kept; otherwise conversion is tried, so a
            // double 3.7 becomes 3 and -3.7 becomes -3. A failed conversion raises, naming the
            // parameter counted from 1, and the method is not called.
            if (v.metaType() != type && !v.convert(type))
                throw ETambException(
                    QStringLiteral("第%1个参数不能转换为%2").arg(i + 1).arg(QString::fromLatin1(type.name())));
        }
        values[static_cast<size_t>(i)] = v;
        // A QVariant parameter receives the QVariant itself; any other receives a pointer to the
        // value held inside it, as the meta-call expects.
        argv[i + 1] = type.id() == QMetaType::QVariant ? static_cast<void*>(&values[static_cast<size_t>(i)])
                                                       : values[static_cast<size_t>(i)].data();
    }
    const QMetaType returnType = m.returnMetaType();
    const bool hasResult = returnType.isValid() && returnType.id() != QMetaType::Void;
    QVariant returned;
    if (hasResult) {
        returned = returnType.id() == QMetaType::QVariant ? QVariant() : QVariant(returnType);
        // argv[0] stays null when the method returns nothing, and the meta-call then writes no
        // result.
        argv[0] = returnType.id() == QMetaType::QVariant ? static_cast<void*>(&returned) : returned.data();
    }
    // Called straight through the class's own dispatcher, so an exception of
    // the method reaches Invoke through our code only.
    const int local = m.methodIndex() - AInfo.FDeclaringClass->methodOffset();
    AInfo.FDeclaringClass->d.static_metacall(FEndPoint, QMetaObject::InvokeMetaMethod, local, argv);
    if (!hasResult)
        return;
    // Booleans reach the page as 1 or 0 and enumerations as their whole number. QVariant and plain
    // kinds pass through unchanged, and opaque kinds become an empty text.
    if (returnType.id() == QMetaType::Bool)
        AResult = QVariant(static_cast<qint64>(returned.toBool() ? 1 : 0));
    else if (returnType.flags() & QMetaType::IsEnumeration)
        AResult = QVariant(returned.toLongLong());
    else if (returnType.id() == QMetaType::QVariant)
        AResult = returned;
    else if (OpaqueKind(returnType))
        AResult = QString();
    else
        AResult = returned;
}

// ---- container --------------------------------------------------------------

TWBContainer::TWBContainer(TWebBrowser* AHostedBrowser) : FHostedBrowser(AHostedBrowser) {
    // The connector starts on the default end point, which has no methods, so page calls find
    // nothing but ALERT until SetScriptConnectorEndPoint is called. The end point is created first
    // because the connector keeps a pointer to it.
    FDefaultEndPoint = std::make_unique<TWBDefaultScriptConnectorEndPoint>();
    FScriptConnector = std::make_unique<TWBScriptConnector>(FDefaultEndPoint.get(), FHostedBrowser);
    // Throws from the constructor when the browser has no default interface or that interface
    // lacks IOleObject.
    SetBrowserClientSite(static_cast<IOleClientSite*>(this));
}

TWBContainer::~TWBContainer() {
    FDefaultEndPoint.reset();
    FScriptConnector.reset();
    try {
        // Detaching can throw just as attaching can; the exception is swallowed so a form can
        // still be destroyed.
        SetBrowserClientSite(nullptr);
    } catch (...) {
    }
}

void TWBContainer::SetScriptConnectorEndPoint(QObject* AEndPoint) {
    FScriptConnector->SetEndPoint(AEndPoint);
}

void TWBContainer::SetBrowserClientSite(IOleClientSite* ASite) {
    IOleObject* ole = nullptr;
    IUnknown* control = FHostedBrowser ? FHostedBrowser->DefaultInterface() : nullptr;
    if (!control || control->QueryInterface(TInterfaceId::IOleObject, reinterpret_cast<void**>(&ole)) != S_OK ||
        !ole)
        throw ETambException(QStringLiteral("Browser's Default interface does not supportIOleObject"));
    // Only this container, or null to detach, may become the browser's client site.
    if (ASite && ASite != static_cast<IOleClientSite*>(this))
        throw ETambException(
            QStringLiteral("Assertion failure (integration/stb/TambApp.UI.WBContainer, line 185)"));
    ole->SetClientSite(ASite);
}

HRESULT TWBContainer::QueryInterface(TInterfaceId AIid, void** AObject) {
    if (!AObject)
        return E_POINTER;
    // Only these three interfaces are offered; any other gets a null pointer and E_NOINTERFACE.
    switch (AIid) {
    case TInterfaceId::IUnknown:
    case TInterfaceId::IOleClientSite:
        *AObject = static_cast<IOleClientSite*>(this);
        return S_OK;
    case TInterfaceId::IDocHostUIHandler:
        *AObject = static_cast<IDocHostUIHandler*>(this);
        return S_OK;
    default:
        *AObject = nullptr;
        return E_NOINTERFACE;
    }
}

HRESULT TWBContainer::SaveObject() {
    return S_OK;
}

HRESULT TWBContainer::GetMoniker(unsigned, unsigned, void** AMoniker) {
    if (AMoniker)
        *AMoniker = nullptr;
    return E_NOTIMPL;
}

HRESULT TWBContainer::GetContainer(void** AContainer) {
    if (AContainer)
        *AContainer = nullptr;
    return E_NOINTERFACE;
}

HRESULT TWBContainer::ShowObject() {
    return S_OK;
}

HRESULT TWBContainer::OnShowWindow(bool) {
    return S_OK;
}

HRESULT TWBContainer::RequestNewObjectLayout() {
    return E_NOTIMPL;
}

HRESULT TWBContainer::ShowContextMenu(unsigned, const QPoint&, IUnknown*, IDispatch*) {
    // S_FALSE tells the browser the host showed no menu of its own, so the browser shows its
    // default one.
    return S_FALSE;
}

HRESULT TWBContainer::GetHostInfo(TDocHostUIInfo& AInfo) {
    AInfo.cbSize = 20;
    // Asks the browser to draw the document without a three-dimensional border.
    AInfo.dwFlags = DOCHOSTUIFLAG_NO3DBORDER;
    AInfo.dwDoubleClick = 0;
    return S_OK;
}

HRESULT TWBContainer::ShowUI(unsigned, void*, void*, void*, void*) {
    return S_OK;
}

HRESULT TWBContainer::HideUI() {
    return S_OK;
}

HRESULT TWBContainer::UpdateUI() {
    return S_OK;
}

HRESULT TWBContainer::EnableModeless(bool) {
    return S_OK;
}

HRESULT TWBContainer::OnDocWindowActivate(bool) {
    return S_OK;
}

HRESULT TWBContainer::OnFrameWindowActivate(bool) {
    return S_OK;
}

HRESULT TWBContainer::ResizeBorder(const QRect&, void*, bool) {
    return S_FALSE;
}

HRESULT TWBContainer::TranslateAccelerator(void*, const void*, unsigned) {
    // S_FALSE leaves every key to the browser's own handling.
    return S_FALSE;
}

HRESULT TWBContainer::GetOptionKeyPath(QString&, unsigned) {
    return E_FAIL;
}

HRESULT TWBContainer::GetDropTarget(void*, void** ANewTarget) {
    if (ANewTarget)
        *ANewTarget = nullptr;
    return E_FAIL;
}

HRESULT TWBContainer::GetExternal(IDispatch** ADispatch) {
    // Here window.external in the page resolves to the connector. The pointer is handed over
    // without AddRef, which the connector ignores anyway.
    if (!ADispatch)
        return E_POINTER;
    if (!FScriptConnector) {
        *ADispatch = nullptr;
        return S_FALSE;
    }
    *ADispatch = FScriptConnector.get();
    return S_OK;
}

HRESULT TWBContainer::TranslateUrl(unsigned, const QString&, QString&) {
    return E_FAIL;
}

HRESULT TWBContainer::FilterDataObject(void*, void** AOut) {
    if (AOut)
        *AOut = nullptr;
    return S_FALSE;
}

// ---- page helpers ---------------------------------------------------------------

bool GetPageDocument(TWebBrowser* ABrowser) {
    return ABrowser && ABrowser->HasDocument();
}

void RunPageScript(TWebBrowser* ABrowser, const QString& ACode, const QString& ALanguage) {
    try {
        // Nothing runs without a document, and any error from the script or from ExecScript is
        // swallowed.
        if (GetPageDocument(ABrowser))
            ABrowser->ExecScript(ACode, ALanguage);
    } catch (...) {
    }
}

namespace {
// One argument as the page gets it; false for a kind the page cannot take.
bool PageArgument(const QVariant& AValue, QJsonValue& AOut) {
    // Small integers become JSON numbers, and the larger integer kinds pass through a 64-bit
    // value; single characters and byte arrays become texts.
    switch (AValue.typeId()) {
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::UShort:
        AOut = AValue.toInt();
        return true;
    case QMetaType::Bool:
        AOut = AValue.toBool();
        return true;
    case QMetaType::QString:
    case QMetaType::QChar:
    case QMetaType::QByteArray:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        AOut = AValue.toString();
        return true;
    case QMetaType::Double:
    case QMetaType::Float:
        AOut = AValue.toDouble();
        return true;
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
        AOut = static_cast<qint64>(AValue.toLongLong());
        return true;
    case QMetaType::QVariantList:
    case QMetaType::QVariantMap:
    case QMetaType::QStringList:
    case QMetaType::QJsonValue:
    case QMetaType::QJsonObject:
    case QMetaType::QJsonArray:
    case QMetaType::Nullptr:
        AOut = QJsonValue::fromVariant(AValue);
        return true;
    default:
        return false;
    }
}
} // namespace

QVariant CallPageFunction(TWebBrowser* ABrowser, const QString& AName, const QVariantList& AArgs,
                          int ATimeoutMs) {
    // The caller gets false when there is no document, both here and when the browser reports
    // NoDocument.
    QVariant result(false);
    if (!GetPageDocument(ABrowser))
        return result;
    QJsonArray args;
    for (qsizetype i = 0; i < AArgs.size(); ++i) {
        QJsonValue v;
        // All arguments are converted before any call, and the first unsupported one aborts. Its
        // index is counted from the end, so a bad third argument of four is reported as index 1.
        if (!PageArgument(AArgs[i], v))
            throw ETambException(QString::asprintf("Unsupported type for Parameter with Index %d",
                                                   static_cast<int>(AArgs.size() - 1 - i)));
        args.append(v);
    }
    const TPageCallResult call = ABrowser->CallFunction(AName, args, ATimeoutMs);
    switch (call.Status) {
    case TPageCallResult::NoDocument:
        return result;
    case TPageCallResult::NoFunction:
        throw ETambException(QStringLiteral("This object does not support this method"));
    case TPageCallResult::Failed:
        throw ETambException(QStringLiteral("Method call unsuccessful. %1 (%2).").arg(call.Description, call.Source));
    case TPageCallResult::TimedOut:
        // The timeout is stated in seconds (10000 ms gives 10), and the function's name stands in
        // the place of the source.
        throw ETambException(QStringLiteral("Method call unsuccessful. %1 (%2).")
                                 .arg(QStringLiteral("页面函数%1秒内没有返回").arg(ATimeoutMs / 1000.0), AName));
    case TPageCallResult::Ok:
        break;
    }
    return call.Value;
}
