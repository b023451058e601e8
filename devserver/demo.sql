-- Seed data of the reference application server (tsm-devserver).
-- Dates of payslips are fixed (2024 to 2026); advances and orders of the last months
-- are relative to date('now') so that the client's pruning window finds them.
-- Demo login: CPF 52998224725, e-mail maria.silva@tivoran.com.br

CREATE TABLE empregados (
  cpf TEXT PRIMARY KEY, email TEXT NOT NULL, codfilial INTEGER, matricula INTEGER,
  nome TEXT, admissao TEXT, demissao TEXT, situacao TEXT, usuariobd TEXT,
  i_empregados INTEGER, codi_emp INTEGER, nome_empr TEXT, i_depto INTEGER,
  i_cargos INTEGER, i_filiais INTEGER, nome_cargo TEXT, cbo_2002 INTEGER, salario REAL);

CREATE TABLE eventos (
  tipo_proces INTEGER, i_eventos INTEGER, nome_evento TEXT, prov_desc TEXT,
  valor_inf REAL, fator REAL);

CREATE TABLE olerite (
  cpf TEXT NOT NULL, i_empregados INTEGER, codi_emp INTEGER, data TEXT,
  i_eventos INTEGER, nome_evento TEXT, tipo_proces INTEGER, prov_desc TEXT,
  valor_inf REAL, valor REAL,
  PRIMARY KEY (cpf, codi_emp, data, tipo_proces, i_eventos));
CREATE INDEX ind_olerite_data ON olerite (cpf, data);

CREATE TABLE ass_holerite (
  cpf TEXT NOT NULL, i_empregado INTEGER, codi_emp INTEGER, data TEXT,
  tipo_proces INTEGER, ass_digital TEXT, data_ass TEXT,
  PRIMARY KEY (cpf, codi_emp, data, tipo_proces));

CREATE TABLE adiantamentos (
  recnum INTEGER PRIMARY KEY, cpf TEXT NOT NULL, codfilial INTEGER, dtlanc TEXT,
  historico TEXT, historico1 TEXT, historico2 TEXT, dtvenc TEXT, numvale INTEGER,
  valor REAL, cancelado INTEGER NOT NULL DEFAULT 0);

CREATE TABLE pedidos (
  numtransvenda INTEGER PRIMARY KEY, cpf TEXT NOT NULL, codfilial INTEGER,
  numped INTEGER NOT NULL UNIQUE, data TEXT, total REAL,
  cancelado INTEGER NOT NULL DEFAULT 0);

CREATE TABLE item_pedidos (
  numped INTEGER NOT NULL, codprod INTEGER NOT NULL, descricao TEXT, qt REAL,
  pvenda REAL, PRIMARY KEY (numped, codprod));

-- Files served in the file form; "{PORT}" becomes the server's port when served.
CREATE TABLE arquivos (nome TEXT PRIMARY KEY, conteudo TEXT NOT NULL);

-- ------------------------------------------------------------------ employees
INSERT INTO empregados VALUES
 ('52998224725', 'maria.silva@tivoran.com.br', 1, 1001, 'MARIA APARECIDA DA SILVA',
  '2019-03-11', NULL, 'A', 'MARIA', 123, 1, 'TIVORAN COMERCIO LTDA', 10, 7,
  1, 'ASSISTENTE ADMINISTRATIVO', 411010, 3250.00),
 ('11144477735', 'joao.pereira@tivoran.com.br', 2, 1002, 'JOAO CARLOS PEREIRA',
  '2020-08-03', '2025-06-30', 'D', 'JOAO', 124, 1, 'TIVORAN COMERCIO LTDA', 20, 12,
  2, 'VENDEDOR', 521110, 2480.00),
 ('39053344705', 'ana.souza@tivoran.com.br', 3, 1003, 'ANA PAULA SOUZA',
  '2024-02-01', NULL, 'A', 'ANA', 125, 2, 'TIVORAN DISTRIBUIDORA LTDA', 30, 3,
  3, 'ANALISTA FINANCEIRO', 252525, 5100.00);

-- ------------------------------------------------------------------ events by kind
INSERT INTO eventos VALUES
 (11,   1, 'SALARIO BASE',                'P', 30, 1.0),
 (11,   5, 'HORAS EXTRAS 50%',            'P', 8,  0.0545),
 (11, 501, 'INSS',                        'D', 9,  0.09),
 (11, 502, 'IRRF',                        'D', 7.5, 0.0312),
 (11, 503, 'VALE TRANSPORTE',             'D', 6,  0.06),
 (60,  30, 'FERIAS',                      'P', 30, 1.0),
 (60,  31, '1/3 CONSTITUCIONAL FERIAS',   'P', 0,  0.3333),
 (60, 501, 'INSS',                        'D', 9,  0.12),
 (51,  40, 'ADIANTAMENTO 13o SALARIO',    'P', 0,  0.5),
 (52,  41, '13o SALARIO',                 'P', 12, 1.0),
 (52,  42, 'DESC. ADIANTAMENTO 13o',      'D', 0,  0.5),
 (52, 501, 'INSS',                        'D', 9,  0.09),
 (42,  50, 'SALDO DE SALARIO',            'P', 30, 1.0),
 (42,  51, 'AVISO PREVIO INDENIZADO',     'P', 30, 1.0),
 (42,  52, 'FERIAS PROPORCIONAIS',        'P', 6,  0.6667),
 (42, 501, 'INSS',                        'D', 9,  0.09);

-- ------------------------------------------------------------------ payslips
-- Monthly payroll (11) on the first day of each month, 2024-01 to 2026-12, while employed.
INSERT INTO olerite
WITH RECURSIVE meses(d) AS (
  SELECT '2024-01-01' UNION ALL SELECT date(d, '+1 month') FROM meses WHERE d < '2026-12-01')
SELECT e.cpf, e.i_empregados, e.codi_emp, m.d, v.i_eventos, v.nome_evento, v.tipo_proces,
       v.prov_desc, v.valor_inf, round(v.fator * e.salario, 2)
  FROM empregados e, meses m, eventos v
 WHERE v.tipo_proces = 11
   AND m.d >= date(e.admissao, 'start of month')
   AND (e.demissao IS NULL OR m.d < date(e.demissao, 'start of month'));

-- Holidays (60) in July, on the same date as that month's payroll: one date, two kinds.
INSERT INTO olerite
SELECT e.cpf, e.i_empregados, e.codi_emp, y.ano || '-07-01', v.i_eventos, v.nome_evento,
       v.tipo_proces, v.prov_desc, v.valor_inf, round(v.fator * e.salario, 2)
  FROM empregados e, (SELECT '2024' AS ano UNION ALL SELECT '2025' UNION ALL SELECT '2026') y,
       eventos v
 WHERE v.tipo_proces = 60 AND e.situacao = 'A' AND y.ano || '-07-01' > e.admissao;

-- Christmas bonus: advance (51) on November 30, full (52) on December 20.
INSERT INTO olerite
SELECT e.cpf, e.i_empregados, e.codi_emp, y.ano || CASE v.tipo_proces WHEN 51 THEN '-11-30' ELSE '-12-20' END,
       v.i_eventos, v.nome_evento, v.tipo_proces, v.prov_desc, v.valor_inf,
       round(v.fator * e.salario, 2)
  FROM empregados e, (SELECT '2024' AS ano UNION ALL SELECT '2025' UNION ALL SELECT '2026') y,
       eventos v
 WHERE v.tipo_proces IN (51, 52)
   AND (e.demissao IS NULL OR y.ano || '-11-30' < e.demissao);

-- Termination (42) of the employee who left.
INSERT INTO olerite
SELECT e.cpf, e.i_empregados, e.codi_emp, e.demissao, v.i_eventos, v.nome_evento,
       v.tipo_proces, v.prov_desc, v.valor_inf, round(v.fator * e.salario, 2)
  FROM empregados e, eventos v
 WHERE v.tipo_proces = 42 AND e.demissao IS NOT NULL;

-- ------------------------------------------------------------------ signatures
-- The demo employee signed the monthly payslips of 2024 and the 2024 holidays.
INSERT INTO ass_holerite
SELECT o.cpf, o.i_empregados, o.codi_emp, o.data, o.tipo_proces,
       lower(hex(randomblob(16))), o.data || ' 10:00:00'
  FROM (SELECT DISTINCT cpf, i_empregados, codi_emp, data, tipo_proces FROM olerite
         WHERE cpf = '52998224725' AND data < '2025-01-01' AND tipo_proces IN (11, 60)) o;
INSERT INTO ass_holerite
SELECT o.cpf, o.i_empregados, o.codi_emp, o.data, o.tipo_proces,
       lower(hex(randomblob(16))), o.data || ' 09:30:00'
  FROM (SELECT DISTINCT cpf, i_empregados, codi_emp, data, tipo_proces FROM olerite
         WHERE cpf = '11144477735' AND data < '2024-07-01' AND tipo_proces = 11) o;

-- ------------------------------------------------------------------ salary advances
INSERT INTO adiantamentos (recnum, cpf, codfilial, dtlanc, historico, historico1, historico2, dtvenc, numvale, valor, cancelado) VALUES
 (5001, '52998224725', 1, '2025-03-14', 'VALE ADIANTAMENTO', 'FARMACIA', '',             '2025-04-05', 8001, 120.00, 0),
 (5002, '52998224725', 1, '2025-06-02', 'VALE ADIANTAMENTO', 'MERCADO', 'PARCELA 1/2',  '2025-07-05', 8002, 200.00, 0),
 (5003, '52998224725', 1, '2025-06-02', 'VALE ADIANTAMENTO', 'MERCADO', 'PARCELA 2/2',  '2025-08-05', 8002, 200.00, 0),
 (5004, '52998224725', 1, '2025-10-20', 'VALE ADIANTAMENTO', 'OTICA',   '',             '2025-11-05', 8003, 350.00, 0),
 (5005, '52998224725', 1, date('now', 'start of month', '-2 month'),            'VALE ADIANTAMENTO', 'PAPELARIA', '', date('now', 'start of month', '-1 month', '+4 day'), 9001, 80.00, 0),
 (5006, '52998224725', 1, date('now', 'start of month', '-1 month', '+9 day') || ' 14:35:00', 'VALE ADIANTAMENTO', 'FARMACIA', '', date('now', 'start of month', '+4 day'), 9002, 56.52, 0),
 (5007, '52998224725', 1, date('now', 'start of month'),                        'VALE ADIANTAMENTO', 'MERCADO', 'CANCELADO PELA EMPRESA', date('now', 'start of month', '+1 month', '+4 day'), 9003, 145.90, 1),
 (5008, '11144477735', 2, '2025-02-10', 'VALE ADIANTAMENTO', 'COMBUSTIVEL', '', '2025-03-05', 8101, 90.00, 0),
 (5009, '39053344705', 3, date('now', 'start of month', '-1 month', '+2 day'),  'VALE ADIANTAMENTO', 'LIVRARIA', '', date('now', 'start of month', '+4 day'), 9101, 64.30, 0);

-- ------------------------------------------------------------------ orders
INSERT INTO pedidos (numtransvenda, cpf, codfilial, numped, data, total, cancelado) VALUES
 (70001, '52998224725', 1, 301, '2025-01-18', 0, 0),
 (70002, '52998224725', 1, 302, '2025-04-09', 0, 0),
 (70003, '52998224725', 1, 303, '2025-09-27', 0, 0),
 (70004, '52998224725', 1, 304, date('now', 'start of month', '-2 month', '+5 day'), 0, 0),
 (70005, '52998224725', 1, 305, date('now', 'start of month', '-1 month', '+12 day'), 0, 1),
 (70006, '52998224725', 1, 306, date('now', 'start of month'), 0, 0),
 (70101, '11144477735', 2, 401, '2025-02-11', 0, 0),
 (70201, '39053344705', 3, 501, date('now', 'start of month', '-1 month'), 0, 0);

INSERT INTO item_pedidos (numped, codprod, descricao, qt, pvenda) VALUES
 (301, 1010, 'CAFE TORRADO 500G',          2, 18.90),
 (301, 1022, 'ACUCAR CRISTAL 5KG',         1, 24.50),
 (302, 2040, 'DETERGENTE NEUTRO 500ML',    6, 2.79),
 (302, 2055, 'PAPEL TOALHA 2 ROLOS',       3, 7.45),
 (303, 3001, 'ARROZ TIPO 1 5KG',           2, 27.90),
 (303, 3002, 'FEIJAO CARIOCA 1KG',         4, 8.99),
 (303, 3010, 'OLEO DE SOJA 900ML',         3, 6.49),
 (304, 1010, 'CAFE TORRADO 500G',          1, 19.90),
 (305, 4100, 'CHOCOLATE EM PO 400G',       2, 12.35),
 (306, 3001, 'ARROZ TIPO 1 5KG',           1, 28.50),
 (306, 5020, 'SABONETE 90G',              12, 1.99),
 (401, 3002, 'FEIJAO CARIOCA 1KG',         2, 8.49),
 (501, 2040, 'DETERGENTE NEUTRO 500ML',    4, 2.89);

UPDATE pedidos SET total = (SELECT round(sum(qt * pvenda), 2) FROM item_pedidos i WHERE i.numped = pedidos.numped);

-- ------------------------------------------------------------------ files
INSERT INTO arquivos VALUES ('URLs.txt',
  'http://127.0.0.1:{PORT}/devserver/page/1' || char(13, 10) ||
  'http://127.0.0.1:{PORT}/devserver/page/2' || char(13, 10) ||
  'http://127.0.0.1:{PORT}/devserver/page/3' || char(13, 10));
