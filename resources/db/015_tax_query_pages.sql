-- The tax-query modules the client has pages for; the others stay listed
-- but switched off until theirs are written.
INSERT OR REPLACE INTO t_tax_query_modules (module_id, title, group_id, enabled, sort_no) VALUES
  ('sbxxcx', '申报信息查询', 'sbns', '1', 1),
  ('jkxxcx', '缴款信息查询', 'sbns', '1', 2),
  ('qsxxcx', '欠税信息查询', 'sbns', '0', 3),
  ('sfzrdxxcx', '税费种认定信息查询', 'djxx', '1', 4),
  ('nsrjbxxcx', '纳税人基本信息查询', 'djxx', '0', 5),
  ('tzzxxcx', '投资者信息查询', 'djxx', '1', 6),
  ('fpxxcx', '发票领用信息查询', 'fpxx', '0', 7);

-- The pages of the training videos and of the frequently asked questions.
INSERT OR IGNORE INTO xt_module_item (id, title, sort_no) VALUES
  ('ModuleCoursewareHome', '在线培训视频', 22),
  ('ModuleFaqHome', '常见问题', 23);
INSERT OR IGNORE INTO xt_role_permission (role_id, module_id) VALUES
  ('admin', 'ModuleCoursewareHome'), ('admin', 'ModuleFaqHome'),
  ('operator', 'ModuleCoursewareHome'), ('operator', 'ModuleFaqHome');
