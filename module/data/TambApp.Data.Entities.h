/*
 * Declares the records the module keeps in its local tables. Each is a Q_GADGET, so its properties
 * are read and written through the static meta-object without a QObject. In each class the "Table"
 * class info names the table, an "Id:<property>" entry marks the key property and its column, and
 * each "Column:<property>" entry maps one property to one column. Every Q_PROPERTY uses MEMBER, so
 * renaming a field means changing its Q_PROPERTY and its class-info key with it. A property with
 * no Column entry, such as TUser::IsAdmin, is listed without a column.
 */
#pragma once
// The entities the module stores: one class per local table. Property
// names are those the services and pages use; columns are in the class
// infos (see Tamb.Data.Entity.h).
#include "Tamb.Data.Entity.h"

// The taxpayers kept on this computer; Id equals djxh once saved.
class TTaxpayer : public TEntity {
    // Keyed by Id in column id. The other properties map to snake_case columns: NsrmcPinyin to
    // nsrmc_pinyin, and code properties ending in Dm to columns ending in _dm.
    Q_GADGET
    TAMB_ENTITY(TTaxpayer)
    Q_CLASSINFO("Table", "t_taxpayers")
    Q_PROPERTY(QString Id MEMBER Id)
    Q_CLASSINFO("Id:Id", "id")
    Q_PROPERTY(QString djxh MEMBER djxh)
    Q_CLASSINFO("Column:djxh", "djxh")
    Q_PROPERTY(QString nsrsbh MEMBER nsrsbh)
    Q_CLASSINFO("Column:nsrsbh", "nsrsbh")
    Q_PROPERTY(QString nsrmc MEMBER nsrmc)
    Q_CLASSINFO("Column:nsrmc", "nsrmc")
    Q_PROPERTY(QString NsrmcPinyin MEMBER NsrmcPinyin)
    Q_CLASSINFO("Column:NsrmcPinyin", "nsrmc_pinyin")
    Q_PROPERTY(QString address MEMBER address)
    Q_CLASSINFO("Column:address", "address")
    Q_PROPERTY(QString zgswskfjDm MEMBER zgswskfjDm)
    Q_CLASSINFO("Column:zgswskfjDm", "zgswskfj_dm")
    Q_PROPERTY(QString nsrmcEx MEMBER nsrmcEx)
    Q_CLASSINFO("Column:nsrmcEx", "nsrmc_ex")
    Q_PROPERTY(bool Enabled MEMBER Enabled)
    Q_CLASSINFO("Column:Enabled", "enabled")
    Q_PROPERTY(QString SecurityLoginId MEMBER SecurityLoginId)
    Q_CLASSINFO("Column:SecurityLoginId", "security_login_id")
    Q_PROPERTY(QString SecurityPassword MEMBER SecurityPassword)
    Q_CLASSINFO("Column:SecurityPassword", "security_password")
    Q_PROPERTY(QString SecurityKey MEMBER SecurityKey)
    Q_CLASSINFO("Column:SecurityKey", "security_key")
    Q_PROPERTY(QString ssdabh MEMBER ssdabh)
    Q_CLASSINFO("Column:ssdabh", "ssdabh")
    Q_PROPERTY(QString kzztdjlxDm MEMBER kzztdjlxDm)
    Q_CLASSINFO("Column:kzztdjlxDm", "kzztdjlx_dm")
    Q_PROPERTY(QString swjgDm MEMBER swjgDm)
    Q_CLASSINFO("Column:swjgDm", "swjg_dm")
    Q_PROPERTY(QString fddbrxm MEMBER fddbrxm)
    Q_CLASSINFO("Column:fddbrxm", "fddbrxm")
    Q_PROPERTY(QString scjydz MEMBER scjydz)
    Q_CLASSINFO("Column:scjydz", "scjydz")
    Q_PROPERTY(QString zcdz MEMBER zcdz)
    Q_CLASSINFO("Column:zcdz", "zcdz")
    Q_PROPERTY(QString hyDm MEMBER hyDm)
    Q_CLASSINFO("Column:hyDm", "hy_dm")
    Q_PROPERTY(QString djzclxDm MEMBER djzclxDm)
    Q_CLASSINFO("Column:djzclxDm", "djzclx_dm")
    Q_PROPERTY(QString nsrztDm MEMBER nsrztDm)
    Q_CLASSINFO("Column:nsrztDm", "nsrzt_dm")
    Q_PROPERTY(QString lxdh MEMBER lxdh)
    Q_CLASSINFO("Column:lxdh", "lxdh")
public:
    QString Id;
    QString djxh;
    QString nsrsbh;
    QString nsrmc;
    QString NsrmcPinyin;
    QString address;
    QString zgswskfjDm;
    QString nsrmcEx;
    // A bool here, while TTaxQueryModuleConfig keeps its Enabled as text. The brace initialiser
    // gives a default-built taxpayer false rather than an indeterminate value.
    bool Enabled{false};
    QString SecurityLoginId;
    QString SecurityPassword;
    QString SecurityKey;
    QString ssdabh;
    QString kzztdjlxDm;
    QString swjgDm;
    QString fddbrxm;
    QString scjydz;
    QString zcdz;
    QString hyDm;
    QString djzclxDm;
    QString nsrztDm;
    QString lxdh;
};

// Local users of the client. IsAdmin is set at login and not stored.
class TUser : public TEntity {
    // Id and seven more properties map to xt_user. IsAdmin is a property with no Column entry.
    Q_GADGET
    TAMB_ENTITY(TUser)
    Q_CLASSINFO("Table", "xt_user")
    Q_PROPERTY(QString Id MEMBER Id)
    Q_CLASSINFO("Id:Id", "id")
    Q_PROPERTY(QString LoginId MEMBER LoginId)
    Q_CLASSINFO("Column:LoginId", "login_id")
    Q_PROPERTY(QString Name MEMBER Name)
    Q_CLASSINFO("Column:Name", "name")
    Q_PROPERTY(QString NickName MEMBER NickName)
    Q_CLASSINFO("Column:NickName", "nick_name")
    Q_PROPERTY(QString Password MEMBER Password)
    Q_CLASSINFO("Column:Password", "password")
    Q_PROPERTY(QString Status MEMBER Status)
    Q_CLASSINFO("Column:Status", "status")
    Q_PROPERTY(QString PortraitPicture MEMBER PortraitPicture)
    Q_CLASSINFO("Column:PortraitPicture", "portrait_picture")
    Q_PROPERTY(TDateTime CreatedOn MEMBER CreatedOn)
    Q_CLASSINFO("Column:CreatedOn", "created_on")
    Q_PROPERTY(bool IsAdmin MEMBER IsAdmin)
public:
    QString Id;
    QString LoginId;
    QString Name;
    QString NickName;
    QString Password;
    QString Status;
    QString PortraitPicture;
    // A TDateTime, unlike the text dates (createdate, updatedate) of the forum and courseware
    // tables.
    TDateTime CreatedOn;
    // The only TUser property without a column. It starts false in every new instance.
    bool IsAdmin{false};
};

// A role; IsAdmin marks the administrator role.
class TRole : public TEntity {
    // Unlike TUser::IsAdmin, this IsAdmin has a column, is_admin.
    Q_GADGET
    TAMB_ENTITY(TRole)
    Q_CLASSINFO("Table", "xt_role")
    Q_PROPERTY(QString Id MEMBER Id)
    Q_CLASSINFO("Id:Id", "id")
    Q_PROPERTY(QString Name MEMBER Name)
    Q_CLASSINFO("Column:Name", "name")
    Q_PROPERTY(bool IsAdmin MEMBER IsAdmin)
    Q_CLASSINFO("Column:IsAdmin", "is_admin")
    Q_PROPERTY(QString Description MEMBER Description)
    Q_CLASSINFO("Column:Description", "description")
public:
    QString Id;
    QString Name;
    bool IsAdmin{false};
    QString Description;
};

// A form module a role permits; Id is the module id.
class TModuleItem : public TEntity {
    Q_GADGET
    TAMB_ENTITY(TModuleItem)
    Q_CLASSINFO("Table", "xt_module_item")
    Q_PROPERTY(QString Id MEMBER Id)
    Q_CLASSINFO("Id:Id", "id")
    Q_PROPERTY(QString Title MEMBER Title)
    Q_CLASSINFO("Column:Title", "title")
    Q_PROPERTY(int SortNo MEMBER SortNo)
    Q_CLASSINFO("Column:SortNo", "sort_no")
public:
    QString Id;
    QString Title;
    // An int column, so ordering by it is numeric rather than by text.
    int SortNo{0};
};

// A tax item the taxpayer is registered for (texts as the tax authority sends them).
class TTaxpayerTaxItem : public TEntity {
    // Keyed by rdpzuuid, not Id. Its column names drop the underscores used in t_taxpayers:
    // zgswskfjDm maps to zgswskfjdm here but to zgswskfj_dm there, and hyDm to hydm against hy_dm.
    // A column name therefore cannot be copied from one of these tables to the other.
    Q_GADGET
    TAMB_ENTITY(TTaxpayerTaxItem)
    Q_CLASSINFO("Table", "t_taxpayer_tax_items")
    Q_PROPERTY(QString rdpzuuid MEMBER rdpzuuid)
    Q_CLASSINFO("Id:rdpzuuid", "rdpzuuid")
    Q_PROPERTY(QString djxh MEMBER djxh)
    Q_CLASSINFO("Column:djxh", "djxh")
    Q_PROPERTY(QString zfsbz MEMBER zfsbz)
    Q_CLASSINFO("Column:zfsbz", "zfsbz")
    Q_PROPERTY(QString rdzsuuid MEMBER rdzsuuid)
    Q_CLASSINFO("Column:rdzsuuid", "rdzsuuid")
    Q_PROPERTY(QString zsxmDm MEMBER zsxmDm)
    Q_CLASSINFO("Column:zsxmDm", "zsxmdm")
    Q_PROPERTY(QString zspmDm MEMBER zspmDm)
    Q_CLASSINFO("Column:zspmDm", "zspmdm")
    Q_PROPERTY(QString zszmDm MEMBER zszmDm)
    Q_CLASSINFO("Column:zszmDm", "zszmdm")
    Q_PROPERTY(QString rdyxqq MEMBER rdyxqq)
    Q_CLASSINFO("Column:rdyxqq", "rdyxqq")
    Q_PROPERTY(QString rdyxqz MEMBER rdyxqz)
    Q_CLASSINFO("Column:rdyxqz", "rdyxqz")
    Q_PROPERTY(QString hyDm MEMBER hyDm)
    Q_CLASSINFO("Column:hyDm", "hydm")
    Q_PROPERTY(QString sbqxDm MEMBER sbqxDm)
    Q_CLASSINFO("Column:sbqxDm", "sbqxdm")
    Q_PROPERTY(QString nsqxDm MEMBER nsqxDm)
    Q_CLASSINFO("Column:nsqxDm", "nsqxdm")
    Q_PROPERTY(QString slhdwse MEMBER slhdwse)
    Q_CLASSINFO("Column:slhdwse", "slhdwse")
    Q_PROPERTY(QString yskmDm MEMBER yskmDm)
    Q_CLASSINFO("Column:yskmDm", "yskmdm")
    Q_PROPERTY(QString zsl MEMBER zsl)
    Q_CLASSINFO("Column:zsl", "zsl")
    Q_PROPERTY(QString ysfpblDm MEMBER ysfpblDm)
    Q_CLASSINFO("Column:ysfpblDm", "ysfpbldm")
    Q_PROPERTY(QString skgkDm MEMBER skgkDm)
    Q_CLASSINFO("Column:skgkDm", "skgkdm")
    Q_PROPERTY(QString jkqxDm MEMBER jkqxDm)
    Q_CLASSINFO("Column:jkqxDm", "jkqxdm")
    Q_PROPERTY(QString zsdlfsDm MEMBER zsdlfsDm)
    Q_CLASSINFO("Column:zsdlfsDm", "zsdlfsdm")
    Q_PROPERTY(QString zgswskfjDm MEMBER zgswskfjDm)
    Q_CLASSINFO("Column:zgswskfjDm", "zgswskfjdm")
    Q_PROPERTY(QString lrrDm MEMBER lrrDm)
    Q_CLASSINFO("Column:lrrDm", "lrrdm")
    Q_PROPERTY(QString lrrq MEMBER lrrq)
    Q_CLASSINFO("Column:lrrq", "lrrq")
    Q_PROPERTY(QString xgrDm MEMBER xgrDm)
    Q_CLASSINFO("Column:xgrDm", "xgrdm")
    Q_PROPERTY(QString xgrq MEMBER xgrq)
    Q_CLASSINFO("Column:xgrq", "xgrq")
    Q_PROPERTY(QString sjgsdq MEMBER sjgsdq)
    Q_CLASSINFO("Column:sjgsdq", "sjgsdq")
    Q_PROPERTY(QString yxbz MEMBER yxbz)
    Q_CLASSINFO("Column:yxbz", "yxbz")
public:
    // The key property of this entity; all twenty-six fields are QString.
    QString rdpzuuid;
    QString djxh;
    QString zfsbz;
    QString rdzsuuid;
    QString zsxmDm;
    QString zspmDm;
    QString zszmDm;
    QString rdyxqq;
    QString rdyxqz;
    QString hyDm;
    QString sbqxDm;
    QString nsqxDm;
    QString slhdwse;
    QString yskmDm;
    QString zsl;
    QString ysfpblDm;
    QString skgkDm;
    QString jkqxDm;
    QString zsdlfsDm;
    QString zgswskfjDm;
    QString lrrDm;
    QString lrrq;
    QString xgrDm;
    QString xgrq;
    QString sjgsdq;
    QString yxbz;
};

// A declaration due.
class TYsbqc : public TEntity {
    // No Id entry marks a key property; all seven properties are plain QString columns.
    Q_GADGET
    TAMB_ENTITY(TYsbqc)
    Q_CLASSINFO("Table", "t_ysbqc")
    Q_PROPERTY(QString djxh MEMBER djxh)
    Q_CLASSINFO("Column:djxh", "djxh")
    Q_PROPERTY(QString zsxmDm MEMBER zsxmDm)
    Q_CLASSINFO("Column:zsxmDm", "zsxmdm")
    Q_PROPERTY(QString zspmDm MEMBER zspmDm)
    Q_CLASSINFO("Column:zspmDm", "zspmdm")
    Q_PROPERTY(QString skssqq MEMBER skssqq)
    Q_CLASSINFO("Column:skssqq", "skssqq")
    Q_PROPERTY(QString skssqz MEMBER skssqz)
    Q_CLASSINFO("Column:skssqz", "skssqz")
    Q_PROPERTY(QString sbqx MEMBER sbqx)
    Q_CLASSINFO("Column:sbqx", "sbqx")
    Q_PROPERTY(QString nssbrq MEMBER nssbrq)
    Q_CLASSINFO("Column:nssbrq", "nssbrq")
public:
    QString djxh;
    QString zsxmDm;
    QString zspmDm;
    QString skssqq;
    QString skssqz;
    QString sbqx;
    QString nssbrq;
};

// Unpaid tax.
class TNsrwqjxx : public TEntity {
    // Again no Id entry. All sixteen properties are QString columns whose names are the lowercase
    // property names.
    Q_GADGET
    TAMB_ENTITY(TNsrwqjxx)
    Q_CLASSINFO("Table", "t_nsrwqjxx")
    Q_PROPERTY(QString djxh MEMBER djxh)
    Q_CLASSINFO("Column:djxh", "djxh")
    Q_PROPERTY(QString yzpzxh MEMBER yzpzxh)
    Q_CLASSINFO("Column:yzpzxh", "yzpzxh")
    Q_PROPERTY(QString yzpzmxxh MEMBER yzpzmxxh)
    Q_CLASSINFO("Column:yzpzmxxh", "yzpzmxxh")
    Q_PROPERTY(QString yzpzzlDm MEMBER yzpzzlDm)
    Q_CLASSINFO("Column:yzpzzlDm", "yzpzzldm")
    Q_PROPERTY(QString yjse MEMBER yjse)
    Q_CLASSINFO("Column:yjse", "yjse")
    Q_PROPERTY(QString zsxmDm MEMBER zsxmDm)
    Q_CLASSINFO("Column:zsxmDm", "zsxmdm")
    Q_PROPERTY(QString zspmDm MEMBER zspmDm)
    Q_CLASSINFO("Column:zspmDm", "zspmdm")
    Q_PROPERTY(QString skssqq MEMBER skssqq)
    Q_CLASSINFO("Column:skssqq", "skssqq")
    Q_PROPERTY(QString skssqz MEMBER skssqz)
    Q_CLASSINFO("Column:skssqz", "skssqz")
    Q_PROPERTY(QString ybtse MEMBER ybtse)
    Q_CLASSINFO("Column:ybtse", "ybtse")
    Q_PROPERTY(QString nssbrq MEMBER nssbrq)
    Q_CLASSINFO("Column:nssbrq", "nssbrq")
    Q_PROPERTY(QString sbfsDm MEMBER sbfsDm)
    Q_CLASSINFO("Column:sbfsDm", "sbfsdm")
    Q_PROPERTY(QString jkqx MEMBER jkqx)
    Q_CLASSINFO("Column:jkqx", "jkqx")
    Q_PROPERTY(QString zsuuid MEMBER zsuuid)
    Q_CLASSINFO("Column:zsuuid", "zsuuid")
    Q_PROPERTY(QString znjLrExt MEMBER znjLrExt)
    Q_CLASSINFO("Column:znjLrExt", "znjlrext")
    Q_PROPERTY(QString znorJfkorLxExt MEMBER znorJfkorLxExt)
    Q_CLASSINFO("Column:znorJfkorLxExt", "znorjfkorlxext")
public:
    QString djxh;
    QString yzpzxh;
    QString yzpzmxxh;
    QString yzpzzlDm;
    QString yjse;
    QString zsxmDm;
    QString zspmDm;
    QString skssqq;
    QString skssqz;
    QString ybtse;
    QString nssbrq;
    QString sbfsDm;
    QString jkqx;
    QString zsuuid;
    QString znjLrExt;
    QString znorJfkorLxExt;
};

// A notice of the tax authority, stored per taxpayer (tzggid with djxh). No Id attribute: a
// notice id alone does not name one row.
class TNotice : public TEntity {
    // fbrq and Blsj are TDateTime, blqx1 is an int that starts at 0, and Ydbz is text. Column
    // names are the lowercase property names.
    Q_GADGET
    TAMB_ENTITY(TNotice)
    Q_CLASSINFO("Table", "t_notices")
    Q_PROPERTY(QString tzggid MEMBER tzggid)
    Q_CLASSINFO("Column:tzggid", "tzggid")
    Q_PROPERTY(QString djxh MEMBER djxh)
    Q_CLASSINFO("Column:djxh", "djxh")
    Q_PROPERTY(QString tzzy MEMBER tzzy)
    Q_CLASSINFO("Column:tzzy", "tzzy")
    Q_PROPERTY(TDateTime fbrq MEMBER fbrq)
    Q_CLASSINFO("Column:fbrq", "fbrq")
    Q_PROPERTY(QString tzfl MEMBER tzfl)
    Q_CLASSINFO("Column:tzfl", "tzfl")
    Q_PROPERTY(int blqx1 MEMBER blqx1)
    Q_CLASSINFO("Column:blqx1", "blqx1")
    Q_PROPERTY(TDateTime Blsj MEMBER Blsj)
    Q_CLASSINFO("Column:Blsj", "blsj")
    Q_PROPERTY(QString Ydbz MEMBER Ydbz)
    Q_CLASSINFO("Column:Ydbz", "ydbz")
public:
    QString tzggid;
    QString djxh;
    QString tzzy;
    TDateTime fbrq;
    QString tzfl;
    int blqx1{0};
    TDateTime Blsj;
    QString Ydbz;
};

// A risk warning, stored per taxpayer (fxqbid with djxh); fbsj is the text received.
class TRiskMessage : public TEntity {
    // No Id entry. The table name t_riskMessage is mixed case, unlike the other tables. ydbz is
    // text here but a bool in TShortMessage.
    Q_GADGET
    TAMB_ENTITY(TRiskMessage)
    Q_CLASSINFO("Table", "t_riskMessage")
    Q_PROPERTY(QString fxqbid MEMBER fxqbid)
    Q_CLASSINFO("Column:fxqbid", "fxqbid")
    Q_PROPERTY(QString djxh MEMBER djxh)
    Q_CLASSINFO("Column:djxh", "djxh")
    Q_PROPERTY(QString fxbt MEMBER fxbt)
    Q_CLASSINFO("Column:fxbt", "fxbt")
    Q_PROPERTY(QString fbsj MEMBER fbsj)
    Q_CLASSINFO("Column:fbsj", "fbsj")
    Q_PROPERTY(QString fxnr MEMBER fxnr)
    Q_CLASSINFO("Column:fxnr", "fxnr")
    Q_PROPERTY(QString fsr MEMBER fsr)
    Q_CLASSINFO("Column:fsr", "fsr")
    Q_PROPERTY(QString ydbz MEMBER ydbz)
    Q_CLASSINFO("Column:ydbz", "ydbz")
public:
    QString fxqbid;
    QString djxh;
    QString fxbt;
    QString fbsj;
    QString fxnr;
    QString fsr;
    QString ydbz;
};

// A short message; Id is the message number.
class TShortMessage : public TEntity {
    // Keyed by Id, and the only entity with a "Key" class info, whose value is djxh. SendOn is a
    // TDateTime in column sendon.
    Q_GADGET
    TAMB_ENTITY(TShortMessage)
    Q_CLASSINFO("Table", "t_messages")
    Q_CLASSINFO("Key", "djxh")
    Q_PROPERTY(QString Id MEMBER Id)
    Q_CLASSINFO("Id:Id", "id")
    Q_PROPERTY(QString djxh MEMBER djxh)
    Q_CLASSINFO("Column:djxh", "djxh")
    Q_PROPERTY(QString xxlb MEMBER xxlb)
    Q_CLASSINFO("Column:xxlb", "xxlb")
    Q_PROPERTY(QString xxxlDm MEMBER xxxlDm)
    Q_CLASSINFO("Column:xxxlDm", "xxxldm")
    Q_PROPERTY(QString xxbt MEMBER xxbt)
    Q_CLASSINFO("Column:xxbt", "xxbt")
    Q_PROPERTY(QString xxnr MEMBER xxnr)
    Q_CLASSINFO("Column:xxnr", "xxnr")
    Q_PROPERTY(QString fsry MEMBER fsry)
    Q_CLASSINFO("Column:fsry", "fsry")
    Q_PROPERTY(QString fsjgmc MEMBER fsjgmc)
    Q_CLASSINFO("Column:fsjgmc", "fsjgmc")
    Q_PROPERTY(TDateTime SendOn MEMBER SendOn)
    Q_CLASSINFO("Column:SendOn", "sendon")
    Q_PROPERTY(bool ydbz MEMBER ydbz)
    Q_CLASSINFO("Column:ydbz", "ydbz")
public:
    QString Id;
    QString djxh;
    QString xxlb;
    QString xxxlDm;
    QString xxbt;
    QString xxnr;
    QString fsry;
    QString fsjgmc;
    TDateTime SendOn;
    // A bool that starts false; the same name holds text in TRiskMessage.
    bool ydbz{false};
};

// A category of the short messages a taxpayer has (rows of a hand-written query).
class TMessageCategory : public TEntity {
    // Carries only Q_PROPERTY names, with no Table, Id or Column class info.
    Q_GADGET
    TAMB_ENTITY(TMessageCategory)
    Q_PROPERTY(QString xxdlMc MEMBER xxdlMc)
    Q_PROPERTY(QString xxdlDm MEMBER xxdlDm)
public:
    QString xxdlMc;
    QString xxdlDm;
};

// A question of the question-and-answer forum.
class TIAskQuestion : public TEntity {
    // Keyed by uuid. Creation and update times appear twice, as TDateTime in CreatedOn and
    // UpdatedOn and as text in createdate and updatedate, each in its own column.
    Q_GADGET
    TAMB_ENTITY(TIAskQuestion)
    Q_CLASSINFO("Table", "t_iask_questions")
    Q_PROPERTY(QString uuid MEMBER uuid)
    Q_CLASSINFO("Id:uuid", "uuid")
    Q_PROPERTY(QString username MEMBER username)
    Q_CLASSINFO("Column:username", "username")
    Q_PROPERTY(QString usercode MEMBER usercode)
    Q_CLASSINFO("Column:usercode", "usercode")
    Q_PROPERTY(QString title MEMBER title)
    Q_CLASSINFO("Column:title", "title")
    Q_PROPERTY(QString detail MEMBER detail)
    Q_CLASSINFO("Column:detail", "detail")
    Q_PROPERTY(QString qtype MEMBER qtype)
    Q_CLASSINFO("Column:qtype", "qtype")
    Q_PROPERTY(QString adoptauuid MEMBER adoptauuid)
    Q_CLASSINFO("Column:adoptauuid", "adoptauuid")
    Q_PROPERTY(QString retMsg MEMBER retMsg)
    Q_CLASSINFO("Column:retMsg", "retmsg")
    Q_PROPERTY(int answercount MEMBER answercount)
    Q_CLASSINFO("Column:answercount", "answercount")
    Q_PROPERTY(int qstatus MEMBER qstatus)
    Q_CLASSINFO("Column:qstatus", "qstatus")
    Q_PROPERTY(TDateTime CreatedOn MEMBER CreatedOn)
    Q_CLASSINFO("Column:CreatedOn", "createdon")
    Q_PROPERTY(TDateTime UpdatedOn MEMBER UpdatedOn)
    Q_CLASSINFO("Column:UpdatedOn", "updatedon")
    Q_PROPERTY(QString createdate MEMBER createdate)
    Q_CLASSINFO("Column:createdate", "createdate")
    Q_PROPERTY(QString updatedate MEMBER updatedate)
    Q_CLASSINFO("Column:updatedate", "updatedate")
public:
    QString uuid;
    QString username;
    QString usercode;
    QString title;
    QString detail;
    QString qtype;
    QString adoptauuid;
    QString retMsg;
    // answercount and qstatus are ints that start at 0.
    int answercount{0};
    int qstatus{0};
    TDateTime CreatedOn;
    TDateTime UpdatedOn;
    QString createdate;
    QString updatedate;
};

// An answer to a forum question.
class TIaskAnswer : public TEntity {
    // Keyed by uuid. isAdopt is text, not a bool, and CreatedOn is the only TDateTime.
    Q_GADGET
    TAMB_ENTITY(TIaskAnswer)
    Q_CLASSINFO("Table", "t_iask_answers")
    Q_PROPERTY(QString uuid MEMBER uuid)
    Q_CLASSINFO("Id:uuid", "uuid")
    Q_PROPERTY(QString qUuid MEMBER qUuid)
    Q_CLASSINFO("Column:qUuid", "quuid")
    Q_PROPERTY(QString usercode MEMBER usercode)
    Q_CLASSINFO("Column:usercode", "usercode")
    Q_PROPERTY(QString username MEMBER username)
    Q_CLASSINFO("Column:username", "username")
    Q_PROPERTY(QString detail MEMBER detail)
    Q_CLASSINFO("Column:detail", "detail")
    Q_PROPERTY(QString isAdopt MEMBER isAdopt)
    Q_CLASSINFO("Column:isAdopt", "isadopt")
    Q_PROPERTY(TDateTime CreatedOn MEMBER CreatedOn)
    Q_CLASSINFO("Column:CreatedOn", "createdon")
public:
    QString uuid;
    QString qUuid;
    QString usercode;
    QString username;
    QString detail;
    QString isAdopt;
    TDateTime CreatedOn;
};

// A training courseware item.
class TTaxCourseware : public TEntity {
    // Keyed by uuid. All eleven properties, available and both dates included, are QString
    // columns.
    Q_GADGET
    TAMB_ENTITY(TTaxCourseware)
    Q_CLASSINFO("Table", "t_coursewares")
    Q_PROPERTY(QString uuid MEMBER uuid)
    Q_CLASSINFO("Id:uuid", "uuid")
    Q_PROPERTY(QString kjmc MEMBER kjmc)
    Q_CLASSINFO("Column:kjmc", "kjmc")
    Q_PROPERTY(QString category MEMBER category)
    Q_CLASSINFO("Column:category", "category")
    Q_PROPERTY(QString type MEMBER type)
    Q_CLASSINFO("Column:type", "type")
    Q_PROPERTY(QString description MEMBER description)
    Q_CLASSINFO("Column:description", "description")
    Q_PROPERTY(QString bfUrl MEMBER bfUrl)
    Q_CLASSINFO("Column:bfUrl", "bfurl")
    Q_PROPERTY(QString xzUrl MEMBER xzUrl)
    Q_CLASSINFO("Column:xzUrl", "xzurl")
    Q_PROPERTY(QString slt MEMBER slt)
    Q_CLASSINFO("Column:slt", "slt")
    Q_PROPERTY(QString createdate MEMBER createdate)
    Q_CLASSINFO("Column:createdate", "createdate")
    Q_PROPERTY(QString updatedate MEMBER updatedate)
    Q_CLASSINFO("Column:updatedate", "updatedate")
    Q_PROPERTY(QString available MEMBER available)
    Q_CLASSINFO("Column:available", "available")
public:
    QString uuid;
    QString kjmc;
    QString category;
    QString type;
    QString description;
    QString bfUrl;
    QString xzUrl;
    QString slt;
    QString createdate;
    QString updatedate;
    QString available;
};

// A courseware category.
class TTaxCoursewareCategory : public TEntity {
    // Same shape as TFaqCategory, in its own table: Id key, Title and yxbz as text, and an int
    // SortNo in column sort_no.
    Q_GADGET
    TAMB_ENTITY(TTaxCoursewareCategory)
    Q_CLASSINFO("Table", "t_courseware_categories")
    Q_PROPERTY(QString Id MEMBER Id)
    Q_CLASSINFO("Id:Id", "id")
    Q_PROPERTY(QString Title MEMBER Title)
    Q_CLASSINFO("Column:Title", "title")
    Q_PROPERTY(QString yxbz MEMBER yxbz)
    Q_CLASSINFO("Column:yxbz", "yxbz")
    Q_PROPERTY(int SortNo MEMBER SortNo)
    Q_CLASSINFO("Column:SortNo", "sort_no")
public:
    QString Id;
    QString Title;
    QString yxbz;
    int SortNo{0};
};

// A frequently asked question.
class TFaqItem : public TEntity {
    // Keyed by uuid. All eight properties, available and both dates included, are QString columns.
    Q_GADGET
    TAMB_ENTITY(TFaqItem)
    Q_CLASSINFO("Table", "t_faq_items")
    Q_PROPERTY(QString uuid MEMBER uuid)
    Q_CLASSINFO("Id:uuid", "uuid")
    Q_PROPERTY(QString faqTitle MEMBER faqTitle)
    Q_CLASSINFO("Column:faqTitle", "faqtitle")
    Q_PROPERTY(QString mbtype MEMBER mbtype)
    Q_CLASSINFO("Column:mbtype", "mbtype")
    Q_PROPERTY(QString askdesc MEMBER askdesc)
    Q_CLASSINFO("Column:askdesc", "askdesc")
    Q_PROPERTY(QString answerDesc MEMBER answerDesc)
    Q_CLASSINFO("Column:answerDesc", "answerdesc")
    Q_PROPERTY(QString createdate MEMBER createdate)
    Q_CLASSINFO("Column:createdate", "createdate")
    Q_PROPERTY(QString updatedate MEMBER updatedate)
    Q_CLASSINFO("Column:updatedate", "updatedate")
    Q_PROPERTY(QString available MEMBER available)
    Q_CLASSINFO("Column:available", "available")
public:
    QString uuid;
    QString faqTitle;
    QString mbtype;
    QString askdesc;
    QString answerDesc;
    QString createdate;
    QString updatedate;
    QString available;
};

// A category of frequently asked questions.
class TFaqCategory : public TEntity {
    // Same shape as TTaxCoursewareCategory: Id key, Title and yxbz as text, and an int SortNo in
    // column sort_no.
    Q_GADGET
    TAMB_ENTITY(TFaqCategory)
    Q_CLASSINFO("Table", "t_faq_categories")
    Q_PROPERTY(QString Id MEMBER Id)
    Q_CLASSINFO("Id:Id", "id")
    Q_PROPERTY(QString Title MEMBER Title)
    Q_CLASSINFO("Column:Title", "title")
    Q_PROPERTY(QString yxbz MEMBER yxbz)
    Q_CLASSINFO("Column:yxbz", "yxbz")
    Q_PROPERTY(int SortNo MEMBER SortNo)
    Q_CLASSINFO("Column:SortNo", "sort_no")
public:
    QString Id;
    QString Title;
    QString yxbz;
    int SortNo{0};
};

// The tax days of one month.
class TTaxCollectionDay : public TEntity {
    // No Id entry. Year and Month are int columns that start at 0.
    Q_GADGET
    TAMB_ENTITY(TTaxCollectionDay)
    Q_CLASSINFO("Table", "t_tax_collection_days")
    Q_PROPERTY(int Year MEMBER Year)
    Q_CLASSINFO("Column:Year", "year")
    Q_PROPERTY(int Month MEMBER Month)
    Q_CLASSINFO("Column:Month", "month")
    Q_PROPERTY(QString Days MEMBER Days)
    Q_CLASSINFO("Column:Days", "days")
public:
    int Year{0};
    int Month{0};
    // One text column for the whole month, not a list type.
    QString Days;
};

// An entry of the tax-query home page; Enabled "1" = shown.
class TTaxQueryModuleConfig : public TEntity {
    // Keyed by moduleId in column module_id rather than by Id. Enabled is text here, not the bool
    // used by TTaxpayer.
    Q_GADGET
    TAMB_ENTITY(TTaxQueryModuleConfig)
    Q_CLASSINFO("Table", "t_tax_query_modules")
    Q_PROPERTY(QString moduleId MEMBER moduleId)
    Q_CLASSINFO("Id:moduleId", "module_id")
    Q_PROPERTY(QString title MEMBER title)
    Q_CLASSINFO("Column:title", "title")
    Q_PROPERTY(QString groupId MEMBER groupId)
    Q_CLASSINFO("Column:groupId", "group_id")
    Q_PROPERTY(QString Enabled MEMBER Enabled)
    Q_CLASSINFO("Column:Enabled", "enabled")
    Q_PROPERTY(int SortNo MEMBER SortNo)
    Q_CLASSINFO("Column:SortNo", "sort_no")
public:
    QString moduleId;
    QString title;
    QString groupId;
    QString Enabled;
    int SortNo{0};
};

// One attachment file of an online application.
class TTaxApplyAttachmentFile : public TEntity {
    // Keyed by Id. ApplyId is an int while TaxpayerId and Signed are text. FileSize is a qint64,
    // so sizes past the 32-bit range fit.
    Q_GADGET
    TAMB_ENTITY(TTaxApplyAttachmentFile)
    Q_CLASSINFO("Table", "t_apply_attachment_files")
    Q_PROPERTY(QString Id MEMBER Id)
    Q_CLASSINFO("Id:Id", "id")
    Q_PROPERTY(QString FileId MEMBER FileId)
    Q_CLASSINFO("Column:FileId", "file_id")
    Q_PROPERTY(QString Signed MEMBER Signed)
    Q_CLASSINFO("Column:Signed", "signed")
    Q_PROPERTY(int ApplyId MEMBER ApplyId)
    Q_CLASSINFO("Column:ApplyId", "apply_id")
    Q_PROPERTY(QString AttachmentNo MEMBER AttachmentNo)
    Q_CLASSINFO("Column:AttachmentNo", "attachment_no")
    Q_PROPERTY(QString TaxpayerId MEMBER TaxpayerId)
    Q_CLASSINFO("Column:TaxpayerId", "taxpayer_id")
    Q_PROPERTY(QString DisplayName MEMBER DisplayName)
    Q_CLASSINFO("Column:DisplayName", "display_name")
    Q_PROPERTY(QString FileName MEMBER FileName)
    Q_CLASSINFO("Column:FileName", "file_name")
    Q_PROPERTY(qint64 FileSize MEMBER FileSize)
    Q_CLASSINFO("Column:FileSize", "file_size")
public:
    QString Id;
    QString FileId;
    QString Signed;
    int ApplyId{0};
    QString AttachmentNo;
    QString TaxpayerId;
    QString DisplayName;
    QString FileName;
    qint64 FileSize{0};
};

// One attachment slot of an application with its file count and total size.
// Id names the slot (ApplyId and No); the caller chooses it.
class TTaxApplyAttachment : public TEntity {
    // Keyed by Id. FileCount and TotalSize are stored columns; nothing in these classes derives
    // them from TTaxApplyAttachmentFile rows.
    Q_GADGET
    TAMB_ENTITY(TTaxApplyAttachment)
    Q_CLASSINFO("Table", "t_apply_attachments")
    Q_PROPERTY(QString Id MEMBER Id)
    Q_CLASSINFO("Id:Id", "id")
    Q_PROPERTY(int ApplyId MEMBER ApplyId)
    Q_CLASSINFO("Column:ApplyId", "apply_id")
    Q_PROPERTY(QString No MEMBER No)
    Q_CLASSINFO("Column:No", "no")
    Q_PROPERTY(int FileCount MEMBER FileCount)
    Q_CLASSINFO("Column:FileCount", "file_count")
    Q_PROPERTY(qint64 TotalSize MEMBER TotalSize)
    Q_CLASSINFO("Column:TotalSize", "total_size")
public:
    QString Id;
    int ApplyId{0};
    QString No;
    int FileCount{0};
    // A qint64 like TTaxApplyAttachmentFile::FileSize, so it can hold a sum past the 32-bit range.
    qint64 TotalSize{0};
};
