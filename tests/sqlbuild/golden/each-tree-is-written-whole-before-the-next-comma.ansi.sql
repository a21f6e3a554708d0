SELECT 
  a.x
FROM 
  t1 a
  INNER JOIN t2 b ON a.k = b.k
  INNER JOIN t5 e ON b.j = e.j, 
  t3 c
  INNER JOIN t4 d ON c.k = d.k