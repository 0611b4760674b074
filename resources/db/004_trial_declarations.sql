-- Declaration data of practice (trial) mode. Every row belongs to one
-- taxpayer and, except the declarations themselves, to one declaration
-- (sbuuid); the record is kept whole as JSON text in data. Clearing practice
-- data empties all of these tables in one transaction.

-- Declarations made in practice mode, their duties, payment vouchers and the bank
-- agreements they were paid through.

CREATE TABLE t_tax_declare_infos (
  id         VARCHAR(64) NOT NULL PRIMARY KEY,
  djxh       VARCHAR(20) NOT NULL,
  sbuuid     VARCHAR(64),
  data       TEXT,
  created_on DATETIME
);
CREATE INDEX ix_t_tax_declare_infos_djxh ON t_tax_declare_infos (djxh);

CREATE TABLE t_tax_declare_duty_infos (
  id         VARCHAR(64) NOT NULL PRIMARY KEY,
  djxh       VARCHAR(20) NOT NULL,
  sbuuid     VARCHAR(64),
  data       TEXT,
  created_on DATETIME
);
CREATE INDEX ix_t_tax_declare_duty_infos_djxh ON t_tax_declare_duty_infos (djxh);

CREATE TABLE t_tax_declare_payment_vouchers (
  id         VARCHAR(64) NOT NULL PRIMARY KEY,
  djxh       VARCHAR(20) NOT NULL,
  sbuuid     VARCHAR(64),
  data       TEXT,
  created_on DATETIME
);
CREATE INDEX ix_t_tax_declare_payment_vouchers_djxh ON t_tax_declare_payment_vouchers (djxh);

CREATE TABLE t_tax_tripartite_agreements (
  id         VARCHAR(64) NOT NULL PRIMARY KEY,
  djxh       VARCHAR(20) NOT NULL,
  sbuuid     VARCHAR(64),
  data       TEXT,
  created_on DATETIME
);
CREATE INDEX ix_t_tax_tripartite_agreements_djxh ON t_tax_tripartite_agreements (djxh);


-- Tax sources a declaration draws on (property, land, construction projects,
-- personal income tax items, ...).

CREATE TABLE t_tax_declare_source_bdcjbxx (
  id         VARCHAR(64) NOT NULL PRIMARY KEY,
  djxh       VARCHAR(20) NOT NULL,
  sbuuid     VARCHAR(64),
  data       TEXT,
  created_on DATETIME
);
CREATE INDEX ix_t_tax_declare_source_bdcjbxx_djxh ON t_tax_declare_source_bdcjbxx (djxh);

CREATE TABLE t_tax_declare_source_bdcxmdjbgdjmx (
  id         VARCHAR(64) NOT NULL PRIMARY KEY,
  djxh       VARCHAR(20) NOT NULL,
  sbuuid     VARCHAR(64),
  data       TEXT,
  created_on DATETIME
);
CREATE INDEX ix_t_tax_declare_source_bdcxmdjbgdjmx_djxh ON t_tax_declare_source_bdcxmdjbgdjmx (djxh);

CREATE TABLE t_tax_declare_source_cbqkxx (
  id         VARCHAR(64) NOT NULL PRIMARY KEY,
  djxh       VARCHAR(20) NOT NULL,
  sbuuid     VARCHAR(64),
  data       TEXT,
  created_on DATETIME
);
CREATE INDEX ix_t_tax_declare_source_cbqkxx_djxh ON t_tax_declare_source_cbqkxx (djxh);

CREATE TABLE t_tax_declare_source_cjjzsymx (
  id         VARCHAR(64) NOT NULL PRIMARY KEY,
  djxh       VARCHAR(20) NOT NULL,
  sbuuid     VARCHAR(64),
  data       TEXT,
  created_on DATETIME
);
CREATE INDEX ix_t_tax_declare_source_cjjzsymx_djxh ON t_tax_declare_source_cjjzsymx (djxh);

CREATE TABLE t_tax_declare_source_clqkxx (
  id         VARCHAR(64) NOT NULL PRIMARY KEY,
  djxh       VARCHAR(20) NOT NULL,
  sbuuid     VARCHAR(64),
  data       TEXT,
  created_on DATETIME
);
CREATE INDEX ix_t_tax_declare_source_clqkxx_djxh ON t_tax_declare_source_clqkxx (djxh);

CREATE TABLE t_tax_declare_source_czjzsymx (
  id         VARCHAR(64) NOT NULL PRIMARY KEY,
  djxh       VARCHAR(20) NOT NULL,
  sbuuid     VARCHAR(64),
  data       TEXT,
  created_on DATETIME
);
CREATE INDEX ix_t_tax_declare_source_czjzsymx_djxh ON t_tax_declare_source_czjzsymx (djxh);

CREATE TABLE t_tax_declare_source_dczwxx (
  id         VARCHAR(64) NOT NULL PRIMARY KEY,
  djxh       VARCHAR(20) NOT NULL,
  sbuuid     VARCHAR(64),
  data       TEXT,
  created_on DATETIME
);
CREATE INDEX ix_t_tax_declare_source_dczwxx_djxh ON t_tax_declare_source_dczwxx (djxh);

CREATE TABLE t_tax_declare_source_dwjzxx (
  id         VARCHAR(64) NOT NULL PRIMARY KEY,
  djxh       VARCHAR(20) NOT NULL,
  sbuuid     VARCHAR(64),
  data       TEXT,
  created_on DATETIME
);
CREATE INDEX ix_t_tax_declare_source_dwjzxx_djxh ON t_tax_declare_source_dwjzxx (djxh);

CREATE TABLE t_tax_declare_source_fbgcqk (
  id         VARCHAR(64) NOT NULL PRIMARY KEY,
  djxh       VARCHAR(20) NOT NULL,
  sbuuid     VARCHAR(64),
  data       TEXT,
  created_on DATETIME
);
CREATE INDEX ix_t_tax_declare_source_fbgcqk_djxh ON t_tax_declare_source_fbgcqk (djxh);

CREATE TABLE t_tax_declare_source_fwsyxx (
  id         VARCHAR(64) NOT NULL PRIMARY KEY,
  djxh       VARCHAR(20) NOT NULL,
  sbuuid     VARCHAR(64),
  data       TEXT,
  created_on DATETIME
);
CREATE INDEX ix_t_tax_declare_source_fwsyxx_djxh ON t_tax_declare_source_fwsyxx (djxh);

CREATE TABLE t_tax_declare_source_grsds_jmssx (
  id         VARCHAR(64) NOT NULL PRIMARY KEY,
  djxh       VARCHAR(20) NOT NULL,
  sbuuid     VARCHAR(64),
  data       TEXT,
  created_on DATETIME
);
CREATE INDEX ix_t_tax_declare_source_grsds_jmssx_djxh ON t_tax_declare_source_grsds_jmssx (djxh);

CREATE TABLE t_tax_declare_source_grsds_kjgrsdsbgb (
  id         VARCHAR(64) NOT NULL PRIMARY KEY,
  djxh       VARCHAR(20) NOT NULL,
  sbuuid     VARCHAR(64),
  data       TEXT,
  created_on DATETIME
);
CREATE INDEX ix_t_tax_declare_source_grsds_kjgrsdsbgb_djxh ON t_tax_declare_source_grsds_kjgrsdsbgb (djxh);

CREATE TABLE t_tax_declare_source_grsds_ssxd (
  id         VARCHAR(64) NOT NULL PRIMARY KEY,
  djxh       VARCHAR(20) NOT NULL,
  sbuuid     VARCHAR(64),
  data       TEXT,
  created_on DATETIME
);
CREATE INDEX ix_t_tax_declare_source_grsds_ssxd_djxh ON t_tax_declare_source_grsds_ssxd (djxh);

CREATE TABLE t_tax_declare_source_jsqxmxx (
  id         VARCHAR(64) NOT NULL PRIMARY KEY,
  djxh       VARCHAR(20) NOT NULL,
  sbuuid     VARCHAR(64),
  data       TEXT,
  created_on DATETIME
);
CREATE INDEX ix_t_tax_declare_source_jsqxmxx_djxh ON t_tax_declare_source_jsqxmxx (djxh);

CREATE TABLE t_tax_declare_source_jzghxkz (
  id         VARCHAR(64) NOT NULL PRIMARY KEY,
  djxh       VARCHAR(20) NOT NULL,
  sbuuid     VARCHAR(64),
  data       TEXT,
  created_on DATETIME
);
CREATE INDEX ix_t_tax_declare_source_jzghxkz_djxh ON t_tax_declare_source_jzghxkz (djxh);

CREATE TABLE t_tax_declare_source_jzygcxm (
  id         VARCHAR(64) NOT NULL PRIMARY KEY,
  djxh       VARCHAR(20) NOT NULL,
  sbuuid     VARCHAR(64),
  data       TEXT,
  created_on DATETIME
);
CREATE INDEX ix_t_tax_declare_source_jzygcxm_djxh ON t_tax_declare_source_jzygcxm (djxh);

CREATE TABLE t_tax_declare_source_sgxkzxx (
  id         VARCHAR(64) NOT NULL PRIMARY KEY,
  djxh       VARCHAR(20) NOT NULL,
  sbuuid     VARCHAR(64),
  data       TEXT,
  created_on DATETIME
);
CREATE INDEX ix_t_tax_declare_source_sgxkzxx_djxh ON t_tax_declare_source_sgxkzxx (djxh);

CREATE TABLE t_tax_declare_source_syjfbfqk (
  id         VARCHAR(64) NOT NULL PRIMARY KEY,
  djxh       VARCHAR(20) NOT NULL,
  sbuuid     VARCHAR(64),
  data       TEXT,
  created_on DATETIME
);
CREATE INDEX ix_t_tax_declare_source_syjfbfqk_djxh ON t_tax_declare_source_syjfbfqk (djxh);

CREATE TABLE t_tax_declare_source_tdsyxx (
  id         VARCHAR(64) NOT NULL PRIMARY KEY,
  djxh       VARCHAR(20) NOT NULL,
  sbuuid     VARCHAR(64),
  data       TEXT,
  created_on DATETIME
);
CREATE INDEX ix_t_tax_declare_source_tdsyxx_djxh ON t_tax_declare_source_tdsyxx (djxh);

CREATE TABLE t_tax_declare_source_tdsyysxx (
  id         VARCHAR(64) NOT NULL PRIMARY KEY,
  djxh       VARCHAR(20) NOT NULL,
  sbuuid     VARCHAR(64),
  data       TEXT,
  created_on DATETIME
);
CREATE INDEX ix_t_tax_declare_source_tdsyysxx_djxh ON t_tax_declare_source_tdsyysxx (djxh);

CREATE TABLE t_tax_declare_source_tdxx_jzbdc (
  id         VARCHAR(64) NOT NULL PRIMARY KEY,
  djxh       VARCHAR(20) NOT NULL,
  sbuuid     VARCHAR(64),
  data       TEXT,
  created_on DATETIME
);
CREATE INDEX ix_t_tax_declare_source_tdxx_jzbdc_djxh ON t_tax_declare_source_tdxx_jzbdc (djxh);

CREATE TABLE t_tax_declare_source_thjjfgqk (
  id         VARCHAR(64) NOT NULL PRIMARY KEY,
  djxh       VARCHAR(20) NOT NULL,
  sbuuid     VARCHAR(64),
  data       TEXT,
  created_on DATETIME
);
CREATE INDEX ix_t_tax_declare_source_thjjfgqk_djxh ON t_tax_declare_source_thjjfgqk (djxh);

CREATE TABLE t_tax_declare_source_wcjyhdssglzm (
  id         VARCHAR(64) NOT NULL PRIMARY KEY,
  djxh       VARCHAR(20) NOT NULL,
  sbuuid     VARCHAR(64),
  data       TEXT,
  created_on DATETIME
);
CREATE INDEX ix_t_tax_declare_source_wcjyhdssglzm_djxh ON t_tax_declare_source_wcjyhdssglzm (djxh);

CREATE TABLE t_tax_declare_source_xsxkz (
  id         VARCHAR(64) NOT NULL PRIMARY KEY,
  djxh       VARCHAR(20) NOT NULL,
  sbuuid     VARCHAR(64),
  data       TEXT,
  created_on DATETIME
);
CREATE INDEX ix_t_tax_declare_source_xsxkz_djxh ON t_tax_declare_source_xsxkz (djxh);

CREATE TABLE t_tax_declare_source_ydghxx (
  id         VARCHAR(64) NOT NULL PRIMARY KEY,
  djxh       VARCHAR(20) NOT NULL,
  sbuuid     VARCHAR(64),
  data       TEXT,
  created_on DATETIME
);
CREATE INDEX ix_t_tax_declare_source_ydghxx_djxh ON t_tax_declare_source_ydghxx (djxh);

CREATE TABLE t_tax_declare_source_ysjmxx (
  id         VARCHAR(64) NOT NULL PRIMARY KEY,
  djxh       VARCHAR(20) NOT NULL,
  sbuuid     VARCHAR(64),
  data       TEXT,
  created_on DATETIME
);
CREATE INDEX ix_t_tax_declare_source_ysjmxx_djxh ON t_tax_declare_source_ysjmxx (djxh);


-- General withholding details, unpaid declarations, vehicle and vessel tax and
-- entrusted collection.

CREATE TABLE t_tax_declare_tydkdjmx_infos (
  id         VARCHAR(64) NOT NULL PRIMARY KEY,
  djxh       VARCHAR(20) NOT NULL,
  sbuuid     VARCHAR(64),
  data       TEXT,
  created_on DATETIME
);
CREATE INDEX ix_t_tax_declare_tydkdjmx_infos_djxh ON t_tax_declare_tydkdjmx_infos (djxh);

CREATE TABLE t_tax_declare_unpaid_infos (
  id         VARCHAR(64) NOT NULL PRIMARY KEY,
  djxh       VARCHAR(20) NOT NULL,
  sbuuid     VARCHAR(64),
  data       TEXT,
  created_on DATETIME
);
CREATE INDEX ix_t_tax_declare_unpaid_infos_djxh ON t_tax_declare_unpaid_infos (djxh);

CREATE TABLE t_tax_declare_vehicle_ship_dkdszy (
  id         VARCHAR(64) NOT NULL PRIMARY KEY,
  djxh       VARCHAR(20) NOT NULL,
  sbuuid     VARCHAR(64),
  data       TEXT,
  created_on DATETIME
);
CREATE INDEX ix_t_tax_declare_vehicle_ship_dkdszy_djxh ON t_tax_declare_vehicle_ship_dkdszy (djxh);

CREATE TABLE t_tax_declare_vehicle_ship_infos (
  id         VARCHAR(64) NOT NULL PRIMARY KEY,
  djxh       VARCHAR(20) NOT NULL,
  sbuuid     VARCHAR(64),
  data       TEXT,
  created_on DATETIME
);
CREATE INDEX ix_t_tax_declare_vehicle_ship_infos_djxh ON t_tax_declare_vehicle_ship_infos (djxh);

CREATE TABLE t_tax_declare_vehicle_ship_nsrjbxx (
  id         VARCHAR(64) NOT NULL PRIMARY KEY,
  djxh       VARCHAR(20) NOT NULL,
  sbuuid     VARCHAR(64),
  data       TEXT,
  created_on DATETIME
);
CREATE INDEX ix_t_tax_declare_vehicle_ship_nsrjbxx_djxh ON t_tax_declare_vehicle_ship_nsrjbxx (djxh);

CREATE TABLE t_tax_declare_vehicle_ship_yhjszy (
  id         VARCHAR(64) NOT NULL PRIMARY KEY,
  djxh       VARCHAR(20) NOT NULL,
  sbuuid     VARCHAR(64),
  data       TEXT,
  created_on DATETIME
);
CREATE INDEX ix_t_tax_declare_vehicle_ship_yhjszy_djxh ON t_tax_declare_vehicle_ship_yhjszy (djxh);

CREATE TABLE t_tax_declare_wtdz_mxxx (
  id         VARCHAR(64) NOT NULL PRIMARY KEY,
  djxh       VARCHAR(20) NOT NULL,
  sbuuid     VARCHAR(64),
  data       TEXT,
  created_on DATETIME
);
CREATE INDEX ix_t_tax_declare_wtdz_mxxx_djxh ON t_tax_declare_wtdz_mxxx (djxh);

CREATE TABLE t_tax_declare_wtdz_nsrjbxx (
  id         VARCHAR(64) NOT NULL PRIMARY KEY,
  djxh       VARCHAR(20) NOT NULL,
  sbuuid     VARCHAR(64),
  data       TEXT,
  created_on DATETIME
);
CREATE INDEX ix_t_tax_declare_wtdz_nsrjbxx_djxh ON t_tax_declare_wtdz_nsrjbxx (djxh);

CREATE TABLE t_tax_declare_wtdz_swsxzy (
  id         VARCHAR(64) NOT NULL PRIMARY KEY,
  djxh       VARCHAR(20) NOT NULL,
  sbuuid     VARCHAR(64),
  data       TEXT,
  created_on DATETIME
);
CREATE INDEX ix_t_tax_declare_wtdz_swsxzy_djxh ON t_tax_declare_wtdz_swsxzy (djxh);

CREATE TABLE t_tax_declare_wtdz_yhzszy (
  id         VARCHAR(64) NOT NULL PRIMARY KEY,
  djxh       VARCHAR(20) NOT NULL,
  sbuuid     VARCHAR(64),
  data       TEXT,
  created_on DATETIME
);
CREATE INDEX ix_t_tax_declare_wtdz_yhzszy_djxh ON t_tax_declare_wtdz_yhzszy (djxh);
