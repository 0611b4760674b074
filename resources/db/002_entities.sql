-- Tables of the module's entities and the tables its services reach with
-- hand-written SQL. Indexes serve the lookups the services make (by djxh
-- with the row id, by uuid, by question, by user code, by dates).

CREATE TABLE t_taxpayer_tax_items (
  rdpzuuid   VARCHAR(64) NOT NULL PRIMARY KEY,
  djxh       VARCHAR(20) NOT NULL,
  zfsbz      VARCHAR(1),
  rdzsuuid   VARCHAR(64),
  zsxmdm     VARCHAR(5),
  zspmdm     VARCHAR(9),
  zszmdm     VARCHAR(20),
  rdyxqq     VARCHAR(20),
  rdyxqz     VARCHAR(20),
  hydm       VARCHAR(4),
  sbqxdm     VARCHAR(2),
  nsqxdm     VARCHAR(2),
  slhdwse    VARCHAR(30),
  yskmdm     VARCHAR(20),
  zsl        VARCHAR(30),
  ysfpbldm   VARCHAR(20),
  skgkdm     VARCHAR(20),
  jkqxdm     VARCHAR(2),
  zsdlfsdm   VARCHAR(2),
  zgswskfjdm VARCHAR(11),
  lrrdm      VARCHAR(20),
  lrrq       VARCHAR(20),
  xgrdm      VARCHAR(20),
  xgrq       VARCHAR(20),
  sjgsdq     VARCHAR(20),
  yxbz       VARCHAR(1)
);
CREATE INDEX ix_t_taxpayer_tax_items_djxh ON t_taxpayer_tax_items (djxh, yxbz, zsxmdm, zspmdm);

CREATE TABLE t_ysbqc (
  djxh   VARCHAR(20) NOT NULL,
  zsxmdm VARCHAR(5),
  zspmdm VARCHAR(9),
  skssqq VARCHAR(20),
  skssqz VARCHAR(20),
  sbqx   VARCHAR(20),
  nssbrq VARCHAR(20)
);
CREATE INDEX ix_t_ysbqc_djxh ON t_ysbqc (djxh);

CREATE TABLE t_nsrwqjxx (
  djxh           VARCHAR(20) NOT NULL,
  yzpzxh         VARCHAR(30),
  yzpzmxxh       VARCHAR(10),
  yzpzzldm       VARCHAR(20),
  yjse           VARCHAR(30),
  zsxmdm         VARCHAR(5),
  zspmdm         VARCHAR(9),
  skssqq         VARCHAR(20),
  skssqz         VARCHAR(20),
  ybtse          VARCHAR(30),
  nssbrq         VARCHAR(20),
  sbfsdm         VARCHAR(4),
  jkqx           VARCHAR(20),
  zsuuid         VARCHAR(64),
  znjlrext       VARCHAR(200),
  znorjfkorlxext VARCHAR(200)
);
CREATE INDEX ix_t_nsrwqjxx_djxh ON t_nsrwqjxx (djxh);

CREATE TABLE t_notices (
  tzggid VARCHAR(64) NOT NULL,
  djxh   VARCHAR(20) NOT NULL,
  tzzy   VARCHAR(500),
  fbrq   DATETIME,
  tzfl   VARCHAR(20),
  blqx1  INTEGER,
  blsj   DATETIME,
  ydbz   VARCHAR(1) NOT NULL DEFAULT '0',
  PRIMARY KEY (tzggid, djxh)
);
-- The notice list: unread first, newest first, for one taxpayer.
CREATE INDEX ix_t_notices_list ON t_notices (djxh, ydbz, fbrq DESC);
CREATE INDEX ix_t_notices_fbrq ON t_notices (djxh, fbrq DESC);
CREATE INDEX ix_t_notices_blsj ON t_notices (djxh, blsj);

CREATE TABLE t_riskMessage (
  fxqbid VARCHAR(64) NOT NULL,
  djxh   VARCHAR(20) NOT NULL,
  fxbt   VARCHAR(500),
  fbsj   VARCHAR(30),
  fxnr   TEXT,
  fsr    VARCHAR(100),
  ydbz   VARCHAR(1) NOT NULL DEFAULT '0',
  PRIMARY KEY (fxqbid, djxh)
);
CREATE INDEX ix_t_riskMessage_list ON t_riskMessage (djxh, ydbz, fbsj DESC);

CREATE TABLE t_message_categories (
  xxdl_dm VARCHAR(10) NOT NULL PRIMARY KEY,
  xxdl_mc VARCHAR(100) NOT NULL
);

CREATE TABLE t_messages (
  id     VARCHAR(64) NOT NULL,
  djxh   VARCHAR(20) NOT NULL,
  xxlb   VARCHAR(10),
  xxxldm VARCHAR(10),
  xxbt   VARCHAR(500),
  xxnr   TEXT,
  fsry   VARCHAR(100),
  fsjgmc VARCHAR(200),
  sendon DATETIME,
  ydbz   INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (djxh, id)
);
CREATE INDEX ix_t_messages_id ON t_messages (id);
CREATE INDEX ix_t_messages_list ON t_messages (djxh, xxlb, sendon DESC);
CREATE INDEX ix_t_messages_sendon ON t_messages (djxh, sendon DESC);

CREATE TABLE t_iask_questions (
  uuid        VARCHAR(64) NOT NULL PRIMARY KEY,
  username    VARCHAR(100),
  usercode    VARCHAR(64),
  title       VARCHAR(500),
  detail      TEXT,
  qtype       VARCHAR(10),
  adoptauuid  VARCHAR(64),
  retmsg      VARCHAR(500),
  answercount INTEGER NOT NULL DEFAULT 0,
  qstatus     INTEGER NOT NULL DEFAULT 0,
  createdon   DATETIME,
  updatedon   DATETIME,
  createdate  VARCHAR(30),
  updatedate  VARCHAR(30)
);
CREATE INDEX ix_t_iask_questions_usercode ON t_iask_questions (usercode, qstatus, createdon DESC);
CREATE INDEX ix_t_iask_questions_status ON t_iask_questions (qstatus, createdon DESC);
CREATE INDEX ix_t_iask_questions_createdate ON t_iask_questions (createdate DESC);

CREATE TABLE t_iask_answers (
  uuid      VARCHAR(64) NOT NULL PRIMARY KEY,
  quuid     VARCHAR(64) NOT NULL,
  usercode  VARCHAR(64),
  username  VARCHAR(100),
  detail    TEXT,
  isadopt   VARCHAR(1) NOT NULL DEFAULT 'N',
  createdon DATETIME
);
CREATE INDEX ix_t_iask_answers_quuid ON t_iask_answers (quuid, createdon);

CREATE TABLE t_coursewares (
  uuid        VARCHAR(64) NOT NULL PRIMARY KEY,
  kjmc        VARCHAR(300),
  category    VARCHAR(20),
  type        VARCHAR(20),
  description TEXT,
  bfurl       VARCHAR(1000),
  xzurl       VARCHAR(1000),
  slt         TEXT,
  createdate  VARCHAR(30),
  updatedate  VARCHAR(30),
  available   VARCHAR(5)
);
CREATE INDEX ix_t_coursewares_category ON t_coursewares (category, available);
CREATE INDEX ix_t_coursewares_updatedate ON t_coursewares (updatedate DESC);

CREATE TABLE t_courseware_categories (
  id      VARCHAR(20) NOT NULL PRIMARY KEY,
  title   VARCHAR(100),
  yxbz    VARCHAR(1),
  sort_no INTEGER
);

CREATE TABLE t_faq_items (
  uuid       VARCHAR(64) NOT NULL PRIMARY KEY,
  faqtitle   VARCHAR(500),
  mbtype     VARCHAR(20),
  askdesc    TEXT,
  answerdesc TEXT,
  createdate VARCHAR(30),
  updatedate VARCHAR(30),
  available  VARCHAR(5)
);
CREATE INDEX ix_t_faq_items_mbtype ON t_faq_items (mbtype, available);
CREATE INDEX ix_t_faq_items_updatedate ON t_faq_items (updatedate DESC);

CREATE TABLE t_faq_categories (
  id      VARCHAR(20) NOT NULL PRIMARY KEY,
  title   VARCHAR(100),
  yxbz    VARCHAR(1),
  sort_no INTEGER
);

CREATE TABLE t_tax_collection_days (
  year  INTEGER NOT NULL,
  month INTEGER NOT NULL,
  days  VARCHAR(100),
  PRIMARY KEY (year, month)
);

CREATE TABLE t_tax_query_modules (
  module_id VARCHAR(64) NOT NULL PRIMARY KEY,
  title     VARCHAR(200),
  group_id  VARCHAR(64),
  enabled   VARCHAR(1) NOT NULL DEFAULT '1',
  sort_no   INTEGER
);

CREATE TABLE t_apply_attachment_files (
  id            VARCHAR(32) NOT NULL PRIMARY KEY,
  file_id       VARCHAR(32),
  signed        VARCHAR(1) NOT NULL DEFAULT '0',
  apply_id      INTEGER NOT NULL,
  attachment_no VARCHAR(20) NOT NULL,
  taxpayer_id   VARCHAR(64),
  display_name  VARCHAR(300),
  file_name     VARCHAR(300),
  file_size     BIGINT NOT NULL DEFAULT 0
);
CREATE INDEX ix_t_apply_attachment_files_slot ON t_apply_attachment_files (apply_id, attachment_no);

CREATE TABLE t_apply_attachments (
  id         VARCHAR(64) NOT NULL PRIMARY KEY,
  apply_id   INTEGER NOT NULL,
  no         VARCHAR(20) NOT NULL,
  file_count INTEGER NOT NULL DEFAULT 0,
  total_size BIGINT NOT NULL DEFAULT 0
);
CREATE UNIQUE INDEX ix_t_apply_attachments_slot ON t_apply_attachments (apply_id, no);

CREATE TABLE t_taxpayer_ca (
  ca_serial_no VARCHAR(100) NOT NULL PRIMARY KEY,
  taxpayer_id  VARCHAR(20) NOT NULL
);

CREATE TABLE xt_helper_data (
  id  VARCHAR(64) NOT NULL PRIMARY KEY,
  val VARCHAR(500)
);

INSERT INTO xt_helper_data (id, val) VALUES ('IS_TRIAL_MODE', 'N');

INSERT INTO t_message_categories (xxdl_dm, xxdl_mc) VALUES
  ('01', '政策宣传'),
  ('02', '申报提醒'),
  ('03', '缴款提醒'),
  ('04', '发票提醒'),
  ('05', '办税服务'),
  ('09', '其他通知');

INSERT INTO t_tax_query_modules (module_id, title, group_id, enabled, sort_no) VALUES
  ('sbxxcx', '申报信息查询', 'sbns', '1', 1),
  ('jkxxcx', '缴款信息查询', 'sbns', '1', 2),
  ('qsxxcx', '欠税信息查询', 'sbns', '1', 3),
  ('sfzrdxxcx', '税费种认定信息查询', 'djxx', '1', 4),
  ('nsrjbxxcx', '纳税人基本信息查询', 'djxx', '1', 5),
  ('tzzxxcx', '投资者信息查询', 'djxx', '1', 6),
  ('fpxxcx', '发票领用信息查询', 'fpxx', '1', 7);
