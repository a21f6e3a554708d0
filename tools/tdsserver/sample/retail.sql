-- The sample database of a small retailer. Column types are SQL Server type
-- names; the server sends each column with its SQL Server wire type. Pictures
-- are marked 'bitmap' here and replaced by generated BMP files at build time.

CREATE TABLE suppliers (
  supplier_id  int NOT NULL PRIMARY KEY,
  name         varchar(40) NOT NULL,
  contact      nvarchar(40),
  country      char(2) NOT NULL,
  phone        varchar(20)
);

CREATE TABLE employees (
  employee_id  smallint NOT NULL PRIMARY KEY,
  first_name   varchar(20) NOT NULL,
  last_name    varchar(30) NOT NULL,
  hire_date    smalldatetime NOT NULL,
  birth_date   datetime,
  salary       smallmoney,
  manager_id   smallint,
  active       bit NOT NULL
);

CREATE TABLE customers (
  customer_id  int NOT NULL PRIMARY KEY,
  name         varchar(40) NOT NULL,
  city         varchar(30),
  country      char(2),
  credit_limit money,
  rating       tinyint,
  discount     real,
  joined       datetime NOT NULL,
  notes        text
);

CREATE TABLE products (
  product_id   int NOT NULL PRIMARY KEY,
  name         varchar(40) NOT NULL,
  supplier_id  int NOT NULL,
  unit_price   money NOT NULL,
  weight_kg    numeric(8,3),
  in_stock     smallint NOT NULL,
  discontinued bit NOT NULL,
  description  text,
  picture      image,
  sku          binary(4),
  barcode      varbinary(16)
);

CREATE TABLE orders (
  order_id     int NOT NULL PRIMARY KEY,
  customer_id  int NOT NULL,
  employee_id  smallint,
  order_date   datetime NOT NULL,
  ship_date    smalldatetime,
  freight      smallmoney,
  total        money,
  status       char(1) NOT NULL
);

CREATE TABLE order_lines (
  order_id     int NOT NULL,
  line_no      tinyint NOT NULL,
  product_id   int NOT NULL,
  quantity     smallint NOT NULL,
  unit_price   money NOT NULL,
  discount     decimal(4,2) NOT NULL,
  PRIMARY KEY (order_id, line_no)
);

-- Every type of the list, NOT NULL and nullable, with a row of NULLs.
CREATE TABLE type_samples (
  id           int NOT NULL PRIMARY KEY,
  c_int        int NOT NULL,
  c_smallint   smallint NOT NULL,
  c_tinyint    tinyint NOT NULL,
  c_bit        bit NOT NULL,
  c_real       real NOT NULL,
  c_float      float NOT NULL,
  c_money      money NOT NULL,
  c_smallmoney smallmoney NOT NULL,
  c_decimal    decimal(10,2) NOT NULL,
  c_numeric    numeric(18,4) NOT NULL,
  c_datetime   datetime NOT NULL,
  c_smalldt    smalldatetime NOT NULL,
  c_char       char(6) NOT NULL,
  c_varchar    varchar(20) NOT NULL,
  c_nvarchar   nvarchar(20) NOT NULL,
  c_binary     binary(4) NOT NULL,
  c_varbinary  varbinary(8) NOT NULL,
  n_int        int,
  n_money      money,
  n_decimal    decimal(10,2),
  n_datetime   datetime,
  n_varchar    varchar(20),
  c_text       text,
  c_image      image
);

INSERT INTO type_samples VALUES
  (1, 123456, -1234, 200, 1, 1.5, 3.25, 12345.6789, -12.5, 1234.56, 98765.4321,
   '1999-01-31 13:45:30.500', '2001-06-15 08:30:00', 'abc', 'Grüße', 'Ünïcode', X'DEADBEEF', X'0102',
   42, 7.25, -0.05, '2000-02-29 00:00:00', 'hello', 'Some text', X'424D0000'),
  (2, -2147483648, 32767, 0, 0, -0.25, -1e10, -987654.321, 214748.3647, -99999999.99, 0,
   '1753-01-01 00:00:00', '1900-01-01 00:00:00', 'xyzxyz', '', 'x', X'00000000', X'',
   NULL, NULL, NULL, NULL, NULL, NULL, NULL);

INSERT INTO suppliers
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 12)
SELECT i,
       'Supplier ' || substr('ABCDEFGHIJKL', i, 1) || ' Trading',
       CASE WHEN i % 4 = 0 THEN NULL ELSE 'Contact ' || i END,
       substr('DEFRUSGBITESNLBECHATSEDK', 1 + ((i - 1) % 12) * 2, 2),
       CASE WHEN i % 3 = 0 THEN NULL ELSE '+49 30 ' || (100000 + i * 7919) END
FROM n;

INSERT INTO employees
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 15)
SELECT i,
       substr('Anna  Bernd Clara David Emma  Felix Greta Hans  Ida   Jonas Karla Lukas Mia   Noah  Olga  ', (i - 1) * 6 + 1, 6),
       substr('Meyer   Schulz  Fischer Weber   Wagner  Becker  Hoffman Koch    Richter Klein   Wolf    Neumann Braun   Zimmer  Krause  ', (i - 1) * 8 + 1, 8),
       printf('%04d-%02d-%02d 09:00:00', 1990 + i, 1 + i % 12, 1 + i % 28),
       CASE WHEN i % 5 = 0 THEN NULL ELSE printf('%04d-%02d-%02d', 1955 + i * 2, 1 + (i * 7) % 12, 1 + (i * 3) % 28) END,
       CASE WHEN i = 15 THEN NULL ELSE 2500 + i * 312.5 END,
       CASE WHEN i = 1 THEN NULL ELSE 1 + (i - 2) / 5 END,
       i % 7 <> 0
FROM n;
UPDATE employees SET first_name = rtrim(first_name), last_name = rtrim(last_name);

INSERT INTO customers
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200)
SELECT i,
       rtrim(substr('Adler Baum  Stern Nord  Sonne Berg  Linde Quell', 1 + ((i - 1) % 8) * 6, 6)) || ' '
         || rtrim(substr('GmbH  AG    KG    Handel', 1 + ((i - 1) / 8 % 4) * 6, 6)) || ' ' || i,
       CASE WHEN i % 11 = 0 THEN NULL
            ELSE rtrim(substr('Berlin    Hamburg   München   Köln      Frankfurt Stuttgart Dresden   Leipzig   ', 1 + (i % 8) * 10, 10)) END,
       CASE WHEN i % 13 = 0 THEN NULL ELSE substr('DEATCH', 1 + (i % 3) * 2, 2) END,
       CASE WHEN i % 9 = 0 THEN NULL ELSE (i % 20) * 2500.25 END,
       CASE WHEN i % 7 = 0 THEN NULL ELSE i % 6 END,
       CASE WHEN i % 5 = 0 THEN NULL ELSE (i % 4) * 0.025 END,
       printf('%04d-%02d-%02d %02d:%02d:00', 1995 + i % 10, 1 + i % 12, 1 + i % 28, i % 24, i % 60),
       CASE WHEN i % 4 = 0 THEN NULL ELSE 'Customer since the ' || (1995 + i % 10) || 's; prefers delivery by '
            || CASE i % 3 WHEN 0 THEN 'post.' WHEN 1 THEN 'courier.' ELSE 'pick-up.' END END
FROM n;

INSERT INTO products
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 60)
SELECT i,
       rtrim(substr('Chair Table Lamp  Shelf Desk  Sofa  Clock Rug   Vase  Mirror', 1 + ((i - 1) % 10) * 6, 6)) || ' '
         || rtrim(substr('Classic Modern  Rustic  Compact Deluxe  Mini    ', 1 + ((i - 1) / 10) * 8, 8)),
       1 + (i - 1) % 12,
       round(9.99 + (i * 17) % 500 + (i % 4) * 0.25, 2),
       CASE WHEN i % 8 = 0 THEN NULL ELSE (i * 373) % 50000 / 1000.0 END,
       (i * 37) % 400,
       i % 9 = 0,
       CASE WHEN i % 10 = 0 THEN NULL
            WHEN i = 7 THEN 'A long description. ' || replace(hex(zeroblob(2500)), '00', 'Lorem ipsum ')
            ELSE 'Product ' || i || ': solid build, delivered assembled. Care: dry cloth only.' END,
       CASE WHEN i % 5 = 0 THEN NULL ELSE 'bitmap' END,
       CASE WHEN i % 6 = 0 THEN NULL ELSE CAST(printf('S%03d', i) AS BLOB) END,
       CASE WHEN i % 4 = 0 THEN NULL ELSE CAST('400' || printf('%09d', i * 7919) AS BLOB) END
FROM n;

INSERT INTO orders
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1500)
SELECT i,
       1 + (i * 7) % 190,
       CASE WHEN i % 17 = 0 THEN NULL ELSE 1 + i % 15 END,
       printf('%04d-%02d-%02d %02d:%02d:%02d.%03d', 1998 + i % 4, 1 + i % 12, 1 + i % 28, i % 24, i % 60, (i * 7) % 60, (i * 10) % 1000),
       CASE WHEN i % 10 = 0 THEN NULL ELSE printf('%04d-%02d-%02d 14:00:00', 1998 + i % 4, 1 + i % 12, 1 + (i + 3) % 28) END,
       CASE WHEN i % 12 = 0 THEN NULL ELSE 4.5 + (i % 30) * 1.25 END,
       NULL,
       substr('NSDC', 1 + i % 4, 1)
FROM n;

INSERT INTO order_lines
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1500),
     l(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM l WHERE k < 4)
SELECT n.i, l.k, 1 + (n.i * 11 + l.k * 5) % 60, 1 + (n.i + l.k) % 9,
       p.unit_price, CASE WHEN (n.i + l.k) % 5 = 0 THEN 0.10 ELSE 0 END
FROM n JOIN l ON l.k <= 1 + n.i % 4
JOIN products p ON p.product_id = 1 + (n.i * 11 + l.k * 5) % 60;

UPDATE orders SET total = (SELECT round(sum(quantity * unit_price * (1 - discount)), 4)
                           FROM order_lines ol WHERE ol.order_id = orders.order_id);
