-- Host tables: local users and roles, taxpayers, per-taxpayer key-value
-- data and the tax authority's code dictionaries. Dates are stored as
-- 'YYYY-MM-DD HH:MM:SS' text in DATETIME columns; Booleans as 1/0.

CREATE TABLE xt_user (
  id               VARCHAR(64) NOT NULL PRIMARY KEY,
  login_id         VARCHAR(64) NOT NULL,
  name             VARCHAR(100),
  nick_name        VARCHAR(100),
  password         VARCHAR(64),
  status           VARCHAR(2) NOT NULL DEFAULT '0',
  portrait_picture VARCHAR(500),
  created_on       DATETIME,
  updated_on       DATETIME
);
CREATE INDEX ix_xt_user_login_id ON xt_user (login_id);
CREATE INDEX ix_xt_user_name ON xt_user (name);

CREATE TABLE xt_role (
  id          VARCHAR(64) NOT NULL PRIMARY KEY,
  name        VARCHAR(100),
  is_admin    INTEGER NOT NULL DEFAULT 0,
  description VARCHAR(500),
  sort_no     INTEGER
);

CREATE TABLE xt_user_role (
  user_id VARCHAR(64) NOT NULL,
  role_id VARCHAR(64) NOT NULL,
  PRIMARY KEY (user_id, role_id)
);
CREATE INDEX ix_xt_user_role_role ON xt_user_role (role_id);

CREATE TABLE xt_module_item (
  id      VARCHAR(64) NOT NULL PRIMARY KEY,
  title   VARCHAR(200),
  sort_no INTEGER
);

CREATE TABLE xt_role_permission (
  role_id   VARCHAR(64) NOT NULL,
  module_id VARCHAR(64) NOT NULL,
  PRIMARY KEY (role_id, module_id)
);

CREATE TABLE t_taxpayers (
  id                VARCHAR(64) NOT NULL PRIMARY KEY,
  djxh              VARCHAR(20),
  nsrsbh            VARCHAR(20),
  nsrmc             VARCHAR(200),
  nsrmc_pinyin      VARCHAR(100),
  address           VARCHAR(300),
  zgswskfj_dm       VARCHAR(11),
  nsrmc_ex          VARCHAR(200),
  enabled           INTEGER NOT NULL DEFAULT 1,
  security_login_id VARCHAR(100),
  security_password VARCHAR(500),
  security_key      VARCHAR(2000),
  ssdabh            VARCHAR(30),
  kzztdjlx_dm       VARCHAR(4),
  swjg_dm           VARCHAR(11),
  fddbrxm           VARCHAR(100),
  scjydz            VARCHAR(300),
  zcdz              VARCHAR(300),
  hy_dm             VARCHAR(4),
  djzclx_dm         VARCHAR(3),
  nsrzt_dm          VARCHAR(2),
  lxdh              VARCHAR(50),
  created_on        DATETIME,
  updated_on        DATETIME
);
CREATE INDEX ix_t_taxpayers_djxh ON t_taxpayers (djxh);
CREATE INDEX ix_t_taxpayers_nsrsbh ON t_taxpayers (nsrsbh);
CREATE INDEX ix_t_taxpayers_nsrmc ON t_taxpayers (nsrmc);

CREATE TABLE xt_persister_session_data (
  scope      VARCHAR(64) NOT NULL DEFAULT '',
  data_key   VARCHAR(100) NOT NULL,
  data_value TEXT,
  updated_on DATETIME,
  PRIMARY KEY (scope, data_key)
);

CREATE TABLE xt_dict_item (
  dict_code VARCHAR(50) NOT NULL,
  item_code VARCHAR(50) NOT NULL,
  item_name VARCHAR(200) NOT NULL,
  sort_no   INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (dict_code, item_code)
);

-- Seed: the administrator (password 123456).
INSERT INTO xt_role (id, name, is_admin, description, sort_no) VALUES
  ('admin', '系统管理员', 1, '管理本机用户、纳税人和系统设置', 1),
  ('operator', '办税员', 0, '办理日常涉税业务', 2);

INSERT INTO xt_user (id, login_id, name, nick_name, password, status, portrait_picture, created_on) VALUES
  ('admin', 'admin', '系统管理员', '管理员', 'e10adc3949ba59abbe56e057f20f883e', '0', '', '2024-01-02 09:00:00');

INSERT INTO xt_user_role (user_id, role_id) VALUES ('admin', 'admin');

INSERT INTO xt_module_item (id, title, sort_no) VALUES
  ('ModuleCommHome', '税企互动首页', 1),
  ('ModuleOvraHome', '电子税局首页', 2),
  ('ModuleTaxQueryHome', '涉税查询首页', 3),
  ('ModuleZxkfHome', '在线客服首页', 4),
  ('ModuleSBFDeclareWrapper', '社保费申报系统', 5),
  ('ModulePersonalIncomeTaxQuery', '生产经营所得个人所得税纳税申报查询', 6),
  ('ModuleApplyAttachmentRepos', '在线办税本地附列资料文件库模块', 7),
  ('ModuleSTBIntegration', '集成国税网上办税服务厅模块', 8),
  ('ModuleXtszHome', '系统设置首页', 9);

-- The taxpayer management and tools pages.
INSERT INTO xt_module_item (id, title, sort_no) VALUES
  ('ModuleTaxpayerHome', '纳税人管理', 20),
  ('ModuleTaxToolsHome', '办税工具', 21);

INSERT INTO xt_role_permission (role_id, module_id) SELECT 'admin', id FROM xt_module_item;
INSERT INTO xt_role_permission (role_id, module_id) SELECT 'operator', id FROM xt_module_item WHERE id <> 'ModuleXtszHome';

-- The demo taxpayers come from the demo world (simulator/seed/world.json),
-- laid beside these scripts at build time as 003_demo_world.sql.

-- Dictionaries.
INSERT INTO xt_dict_item (dict_code, item_code, item_name, sort_no) VALUES
  ('dm_gy_zsxm', '10101', '增值税', 1),
  ('dm_gy_zsxm', '10102', '消费税', 2),
  ('dm_gy_zsxm', '10104', '企业所得税', 3),
  ('dm_gy_zsxm', '10106', '个人所得税', 4),
  ('dm_gy_zsxm', '10107', '资源税', 5),
  ('dm_gy_zsxm', '10109', '城市维护建设税', 6),
  ('dm_gy_zsxm', '10110', '房产税', 7),
  ('dm_gy_zsxm', '10111', '印花税', 8),
  ('dm_gy_zsxm', '10112', '城镇土地使用税', 9),
  ('dm_gy_zsxm', '10113', '土地增值税', 10),
  ('dm_gy_zsxm', '10114', '车船税', 11),
  ('dm_gy_zsxm', '10118', '耕地占用税', 12),
  ('dm_gy_zsxm', '10119', '契税', 13),
  ('dm_gy_zsxm', '10121', '环境保护税', 14),
  ('dm_gy_zsxm', '30203', '教育费附加', 15),
  ('dm_gy_zsxm', '30216', '地方教育附加', 16),
  ('dm_gy_zsxm', '30221', '文化事业建设费', 17),
  ('dm_gy_zsxm', '39900', '其他收入', 18),

  ('dm_gy_zspm', '101010101', '国内增值税（货物）', 1),
  ('dm_gy_zspm', '101010102', '国内增值税（加工、修理修配劳务）', 2),
  ('dm_gy_zspm', '101010103', '国内增值税（销售服务）', 3),
  ('dm_gy_zspm', '101040001', '应纳税所得额', 4),
  ('dm_gy_zspm', '101060100', '工资薪金所得', 5),
  ('dm_gy_zspm', '101060200', '经营所得', 6),
  ('dm_gy_zspm', '101060400', '劳务报酬所得', 7),
  ('dm_gy_zspm', '101090101', '市区（增值税附征）', 8),
  ('dm_gy_zspm', '101090201', '县城、镇（增值税附征）', 9),
  ('dm_gy_zspm', '101100100', '从价计征', 10),
  ('dm_gy_zspm', '101100200', '从租计征', 11),
  ('dm_gy_zspm', '101110101', '购销合同', 12),
  ('dm_gy_zspm', '101110105', '借款合同', 13),
  ('dm_gy_zspm', '101110501', '营业账簿（资金账簿）', 14),
  ('dm_gy_zspm', '101120101', '城镇土地使用税（一级土地）', 15),
  ('dm_gy_zspm', '302030100', '增值税教育费附加', 16),
  ('dm_gy_zspm', '302160100', '增值税地方教育附加', 17),

  ('dm_gy_nsqx', '01', '1天', 1),
  ('dm_gy_nsqx', '02', '3天', 2),
  ('dm_gy_nsqx', '03', '5天', 3),
  ('dm_gy_nsqx', '04', '10天', 4),
  ('dm_gy_nsqx', '05', '15天', 5),
  ('dm_gy_nsqx', '06', '月', 6),
  ('dm_gy_nsqx', '08', '季', 7),
  ('dm_gy_nsqx', '09', '半年', 8),
  ('dm_gy_nsqx', '10', '年', 9),
  ('dm_gy_nsqx', '11', '次', 10),

  ('dm_gy_sbqx', '01', '期满之日起5日内', 1),
  ('dm_gy_sbqx', '02', '期满之日起10日内', 2),
  ('dm_gy_sbqx', '03', '期满之日起15日内', 3),
  ('dm_gy_sbqx', '04', '期满之日起30日内', 4),
  ('dm_gy_sbqx', '05', '年度终了后3个月内', 5),
  ('dm_gy_sbqx', '06', '年度终了后5个月内', 6),
  ('dm_gy_sbqx', '07', '次季度终了后15日内', 7),
  ('dm_gy_sbqx', '11', '按次申报', 8),
  ('dm_gy_sbqx', '99', '其他', 9),

  ('dm_gy_jkqx', '01', '期满之日起5日内', 1),
  ('dm_gy_jkqx', '02', '期满之日起10日内', 2),
  ('dm_gy_jkqx', '03', '期满之日起15日内', 3),
  ('dm_gy_jkqx', '04', '期满之日起30日内', 4),
  ('dm_gy_jkqx', '05', '年度终了后5个月内', 5),
  ('dm_gy_jkqx', '11', '按次缴纳', 6),
  ('dm_gy_jkqx', '99', '其他', 7),

  ('dm_gy_zsdlfs', '0', '自行申报', 1),
  ('dm_gy_zsdlfs', '1', '代扣代缴', 2),
  ('dm_gy_zsdlfs', '2', '代收代缴', 3),
  ('dm_gy_zsdlfs', '3', '委托代征', 4),

  ('dm_gy_hy', '0111', '稻谷种植', 1),
  ('dm_gy_hy', '1311', '稻谷加工', 2),
  ('dm_gy_hy', '2614', '有机化学原料制造', 3),
  ('dm_gy_hy', '3421', '金属切削机床制造', 4),
  ('dm_gy_hy', '3911', '计算机整机制造', 5),
  ('dm_gy_hy', '4710', '住宅房屋建筑', 6),
  ('dm_gy_hy', '5121', '米、面制品及食用油批发', 7),
  ('dm_gy_hy', '5211', '百货零售', 8),
  ('dm_gy_hy', '6110', '旅游饭店', 9),
  ('dm_gy_hy', '6511', '基础软件开发', 10),
  ('dm_gy_hy', '6520', '集成电路设计', 11),
  ('dm_gy_hy', '7211', '企业总部管理', 12),
  ('dm_gy_hy', '7231', '律师及相关法律服务', 13),
  ('dm_gy_hy', '7241', '会计、审计及税务服务', 14),

  ('dm_ex_wtsslb', '01', '税收政策', 1),
  ('dm_ex_wtsslb', '02', '申报纳税', 2),
  ('dm_ex_wtsslb', '03', '发票管理', 3),
  ('dm_ex_wtsslb', '04', '税务登记', 4),
  ('dm_ex_wtsslb', '05', '税收优惠', 5),
  ('dm_ex_wtsslb', '06', '软件使用', 6),
  ('dm_ex_wtsslb', '99', '其他问题', 7),

  ('dm_ex_wtzt', '0', '未提交', 1),
  ('dm_ex_wtzt', '1', '待审核', 2),
  ('dm_ex_wtzt', '2', '审核通过', 3),
  ('dm_ex_wtzt', '3', '审核不通过', 4),
  ('dm_ex_wtzt', '4', '已删除', 5),

  ('dm_ex_gssbbd', 'BDA0610100', '个人所得税经营所得纳税申报表（A表）', 1),
  ('dm_ex_gssbbd', 'BDA0610102', '个人所得税经营所得纳税申报表（B表）', 2),
  ('dm_ex_gssbbd', 'BDA0610103', '个人所得税经营所得纳税申报表（C表）', 3),
  ('dm_ex_gssbbd', 'BDA0610101', '个人所得税扣缴申报表', 4);
