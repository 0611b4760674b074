-- Every page the client's navigation offers is a module item a role can
-- permit: the online tax home, the bureau's other two halls and the local
-- users page join the list.
INSERT OR IGNORE INTO xt_module_item (id, title, sort_no) VALUES
  ('ModuleTaxApplyHomeV1', '在线办税首页', 10),
  ('ModuleSTBIntegrationBS', '集成国税网上办税服务厅办税模块', 11),
  ('ModuleSTBIntegrationAlt', '集成国税网上办税服务厅模块2', 12),
  ('ModuleUserManage', '本机用户管理', 24);

-- The administrator's role permits everything; the clerk's role everything
-- but the system settings and the local users.
INSERT OR IGNORE INTO xt_role_permission (role_id, module_id) SELECT 'admin', id FROM xt_module_item;
INSERT OR IGNORE INTO xt_role_permission (role_id, module_id)
  SELECT 'operator', id FROM xt_module_item WHERE id NOT IN ('ModuleXtszHome', 'ModuleUserManage');

-- A user without a role would see no module at all: every user starts as a
-- clerk (办税员); the administrator gives other roles afterwards.
INSERT INTO xt_user_role (user_id, role_id)
  SELECT u.id, 'operator' FROM xt_user u WHERE NOT EXISTS (SELECT 1 FROM xt_user_role r WHERE r.user_id = u.id);
CREATE TRIGGER tr_xt_user_first_role AFTER INSERT ON xt_user
  WHEN NOT EXISTS (SELECT 1 FROM xt_user_role WHERE user_id = NEW.id)
BEGIN
  INSERT INTO xt_user_role (user_id, role_id) VALUES (NEW.id, 'operator');
END;
